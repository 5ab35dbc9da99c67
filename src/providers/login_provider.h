#pragma once

#include "net/api_response.h"
#include "observable.h"

#include <QCoroTask>

// The site server's sign-in. It holds nothing of its own and never notifies.
class LoginProvider : public Observable
{
    Q_OBJECT
public:
    LoginProvider() = default;

    // POST "LgniC" with {"L": the installation's login key}. With status 200 and a text
    // "T", that text becomes the token of every later request. The response whatever its
    // status: a transport failure is the 404 without data.
    QCoro::Task<ApiResponse> doLogin();
    // The token a response hands out, when it is a sign-in that went through.
    static std::optional<QString> tokenOf(const ApiResponse &response);
};
