#pragma once

#include "net/api_response.h"
#include "observable.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <array>
#include <chrono>
#include <memory>

class ClockTimer;

// The site server's sign-in, and the booth's session with it. A sign-in that found the
// server away (no connection, no handshake, no answer in time) leaves the booth working
// offline: it signs in again by itself on the application's clock (5 s, 10 s and 30 s after,
// then every minute) until a token comes, or until the server answers that it refuses this
// booth's login key, which stops the tries. Listeners are told each change of the state.
class LoginProvider : public Observable
{
    Q_OBJECT
public:
    static constexpr std::array<std::chrono::seconds, 4> kPace{std::chrono::seconds(5), std::chrono::seconds(10),
                                                               std::chrono::seconds(30), std::chrono::seconds(60)};
    enum class State {
        NotSignedIn, // before the first sign-in
        SignedIn,    // the client holds a token
        Offline,     // the server gave no answer: the booth works without it, and tries again
        Refused,     // the server answered and refused the login key (refusedStatus): no more tries
    };

    LoginProvider();
    ~LoginProvider() override;

    // POST "LgniC" with {"L": the installation's login key}. With status 200 and a text
    // "T", that text becomes the token of every later request. The response whatever its
    // status: a transport failure is the 404 without data.
    QCoro::Task<ApiResponse> doLogin();
    // The token a response hands out, when it is a sign-in that went through.
    static std::optional<QString> tokenOf(const ApiResponse &response);

    State state() const { return m_state; }
    int refusedStatus() const { return m_refusedStatus; }
    // The tries that found the server still away since the booth went offline.
    int tries() const { return m_tries; }
    // The sign-in found the server away: the booth goes on without it, and tries again.
    void beginOffline();
    // One try now (F1, "ACTUALIZAR VISITANTES"), with a wait dialog over `context` while it
    // lasts; true once signed in.
    QCoro::Task<bool> tryNow(QPointer<QWidget> context);

signals:
    // Signed in again after working offline.
    void connected();

private:
    QCoro::Task<void> attempt(QPointer<QWidget> context);
    void signedInNow();
    void setState(State state);
    void scheduleNext();

    State m_state = State::NotSignedIn;
    int m_refusedStatus = 0;
    int m_tries = 0;
    bool m_trying = false;
    std::unique_ptr<ClockTimer> m_timer;
};
