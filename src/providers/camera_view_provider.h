#pragma once

#include "observable.h"

class CameraViewProvider : public Observable
{
    Q_OBJECT
public:
    CameraViewProvider() = default;
};
