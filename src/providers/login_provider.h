#pragma once

#include "observable.h"

class LoginProvider : public Observable
{
    Q_OBJECT
public:
    LoginProvider() = default;
};
