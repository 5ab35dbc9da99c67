#pragma once

#include "observable.h"

class VisitorsListProvider : public Observable
{
    Q_OBJECT
public:
    VisitorsListProvider() = default;
};
