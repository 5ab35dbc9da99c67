/*
 * Trades the installation's login key for a token. doLogin() posts the key and passes what
 * tokenOf() finds to the shared ClientRequest; without a token the one set earlier is not touched,
 * and the caller gets the response either way.
 */
#include "login_provider.h"

#include "config/deployment_settings.h"
#include "net/client_request.h"

std::optional<QString> LoginProvider::tokenOf(const ApiResponse &response)
{
    if (response.statusCode != 200)
        return std::nullopt;
    const ApiResponse::Json *json = response.json();
    if (!json || !json->is_object())
        return std::nullopt;
    const auto token = json->find("T");
    // A "T" that is not text counts as no token, since get<std::string>() would throw on it.
    if (token == json->end() || !token->is_string())
        return std::nullopt;
    return QString::fromStdString(token->get<std::string>());
}

QCoro::Task<ApiResponse> LoginProvider::doLogin()
{
    ApiResponse::Json body = ApiResponse::Json::object();
    body["L"] = DeploymentSettings::instance().loginKey().toStdString();
    ApiResponse response = co_await ClientRequest::instance().post(QStringLiteral("LgniC"), std::move(body));
    if (const std::optional<QString> token = tokenOf(response))
        ClientRequest::instance().setAuthToken(*token);
    co_return response;
}
