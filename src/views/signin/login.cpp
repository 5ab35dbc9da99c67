#include "login.h"

#include "sign_in.h"
#include "providers/login_provider.h"
#include "providers/shared_objects.h"
#include "providers/visitors_list_provider.h"
#include "views/main/principal.h"
#include "widgets/icon_button.h"
#include "widgets/metrics.h"
#include "widgets/action_runner.h"
#include "widgets/button.h"
#include "widgets/icons.h"
#include "widgets/page_stack.h"
#include "widgets/theme.h"
#include "widgets/utils.h"

#include <QCoroTask>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>

namespace {

// Takes out what the field does not accept, rather than refusing the whole input: a port
// pasted with its line feed stays, without it.
class InputFilter : public QValidator
{
public:
    InputFilter(bool digitsOnly, QObject *parent)
        : QValidator(parent)
        , m_digitsOnly(digitsOnly)
    {
    }
    State validate(QString &input, int &position) const override
    {
        for (qsizetype i = input.size(); i-- > 0;) {
            const QChar c = input.at(i);
            // A line break of either kind never belongs in an address, a port or a user name
            // (the user name goes into a header field).
            const bool lineBreak = c == QLatin1Char('\n') || c == QLatin1Char('\r');
            if (lineBreak || (m_digitsOnly && (c < QLatin1Char('0') || c > QLatin1Char('9')))) {
                input.remove(i, 1);
                if (i < position)
                    --position;
            }
        }
        return Acceptable;
    }

private:
    bool m_digitsOnly;
};

struct FieldSpec
{
    const char *name;
    const char *label;
    bool filtered;
    bool digitsOnly;
};
const FieldSpec kFields[] = {
    {"textIp", "IP", true, false},
    {"textPort", "Puerto", true, true},
    {"textUserName", "Usuario", true, false},
    {"textPassword", "Contraseña", false, false},
    {"textPuertoRelay", "Puerto Relay", true, true},
};

QCoro::Task<void> runSignIn(QPointer<Login> page, SignIn *signIn, SiteConfig typed)
{
    // Read aside while the camera is tested: a start without the server shows it at once.
    SharedObjects::read<VisitorsListProvider>().prepareKeptList(typed.ip);
    const SignIn::Outcome outcome = co_await signIn->attempt(typed, QPointer<QWidget>(page.data()));
    if (!page)
        co_return;
    // The camera answered and the site server did not: the booth works from its first minute
    // on the list it kept, and signs in by itself once the server is back. A server that
    // answers and refuses is told, as any other refusal.
    const bool offline = outcome.result == SignIn::Result::ServerUnreachable;
    if (outcome.result != SignIn::Result::Success && !offline)
        throw OperatorError(Login::messageFor(outcome.result, outcome.detail));
    if (offline) {
        const WaitDialogHandle wait = Utils::instance().showWaitDialog(page, QStringLiteral("Abriendo la lista guardada..."));
        co_await SharedObjects::read<VisitorsListProvider>().takeKeptList();
        if (!page)
            co_return;
        SharedObjects::read<LoginProvider>().beginOffline();
    }
    // The main screen takes the sign-in page's place for the rest of the run.
    signIn->retire();
    if (PageStack *stack = PageStack::of(page))
        stack->replaceTop(new Principal);
}

} // namespace

Login::Login(QWidget *parent)
    : QWidget(parent)
    , m_signIn(new SignIn(this))
{
    setObjectName(QStringLiteral("login"));
    auto *outer = new QVBoxLayout(this);
    outer->addStretch();
    outer->addWidget(makeTitle());
    outer->addSpacing(Metrics::kLoginTitleGap);
    for (int i = 0; i < 5; ++i) {
        outer->addWidget(makeField(Field(i)), 0, Qt::AlignHCenter);
        outer->addSpacing(Metrics::kLoginFieldGap);
    }
    auto *button = new Button(QStringLiteral("Iniciar sesion"), [this] { submit(); }, true, {}, {}, this);
    button->setFixedWidth(Metrics::kLoginFieldWidth);
    m_button = button->face();
    outer->addSpacing(Metrics::kLoginButtonGap);
    outer->addWidget(button, 0, Qt::AlignHCenter);
    outer->addStretch();
    setFocusProxy(m_fields[Ip]);
}

QLabel *Login::makeTitle()
{
    // Where the program runs, so that the installer sees which config.json it reads.
    auto *title = new QLabel(QStringLiteral("Iniciar sesion ") + QDir::currentPath(), this);
    title->setObjectName(QStringLiteral("loginTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    QFont font = title->font();
    font.setPointSize(Metrics::kLoginTitlePointSize);
    font.setBold(true);
    title->setFont(font);
    return title;
}

// A field with its label above and its error below; the password's with its eye beside it.
QWidget *Login::makeField(Field which)
{
    const FieldSpec &spec = kFields[which];
    auto *label = new QLabel(QString::fromUtf8(spec.label), this);
    auto *edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(spec.name));
    edit->setAccessibleName(QString::fromUtf8(spec.label));
    if (spec.filtered)
        edit->setValidator(new InputFilter(spec.digitsOnly, edit));
    if (spec.digitsOnly)
        edit->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(edit, &QLineEdit::returnPressed, this, &Login::submit);
    m_fields[which] = edit;

    auto *error = new QLabel(QStringLiteral("Completa este campo"), this);
    error->setObjectName(QStringLiteral("fieldError"));
    error->setWordWrap(true); // the longer messages take two lines of the field's width
    QPalette red = error->palette();
    red.setColor(QPalette::WindowText, Theme::error());
    error->setPalette(red);
    error->hide();
    m_errors[which] = error;

    auto *box = new QWidget(this);
    box->setFixedWidth(Metrics::kLoginFieldWidth);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Metrics::kLoginFieldInnerGap);
    column->addWidget(label);
    if (which == Password)
        column->addLayout(makePasswordRow(edit, box));
    else
        column->addWidget(edit);
    column->addWidget(error);
    label->setBuddy(edit);
    return box;
}

QHBoxLayout *Login::makePasswordRow(QLineEdit *edit, QWidget *box)
{
    edit->setEchoMode(QLineEdit::Password);
    m_eye = makeIconButton(Icons::eye(Theme::primaryDark()), QStringLiteral("Mostrar contraseña"),
                           {.iconSize = Metrics::kIconMedium}, box);
    // Checked while the password shows: a screen reader says the state, and the name says
    // what a press does.
    m_eye->setCheckable(true);
    connect(m_eye, &QToolButton::toggled, this, &Login::setShowPassword);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Metrics::kLoginFieldInnerGap);
    row->addWidget(edit, 1);
    row->addWidget(m_eye);
    return row;
}

Login::~Login() = default;

void Login::setShowPassword()
{
    m_passwordHidden = !m_passwordHidden;
    m_fields[Password]->setEchoMode(m_passwordHidden ? QLineEdit::Password : QLineEdit::Normal);
    // An open eye while hidden (press to show); a crossed-out eye while shown.
    relabelIconButton(m_eye, m_passwordHidden ? Icons::eye(Theme::primaryDark()) : Icons::eyeCrossed(Theme::primaryDark()),
                      m_passwordHidden ? QStringLiteral("Mostrar contraseña") : QStringLiteral("Ocultar contraseña"));
    const QSignalBlocker quiet(m_eye);
    m_eye->setChecked(!m_passwordHidden);
}

QString Login::problemWith(Field field, const QString &value)
{
    if (value.trimmed().isEmpty())
        return QStringLiteral("Completa este campo");
    // A typo must never reach a peer: "10.0.0.5:80" would send the video to port 80 again and
    // again, and port 65536 the snapshots to another port.
    if (field == Ip && !isSiteHost(value))
        return QStringLiteral("IP no válida: solo la dirección, sin puerto, protocolo ni ruta");
    if ((field == Port || field == RelayPort) && !isPort(value))
        return QStringLiteral("Puerto no válido (1-65535)");
    return {};
}

bool Login::validate()
{
    QLineEdit *firstFailing = nullptr;
    for (int i = 0; i < 5; ++i) {
        const QString problem = problemWith(Field(i), m_fields[i]->text());
        m_errors[i]->setText(problem);
        // Wrapped lines know their height only for a width: the field's, reserved here.
        m_errors[i]->setMinimumHeight(problem.isEmpty() ? 0 : m_errors[i]->heightForWidth(Metrics::kLoginFieldWidth));
        m_errors[i]->setVisible(!problem.isEmpty());
        if (!problem.isEmpty() && !firstFailing)
            firstFailing = m_fields[i];
    }
    if (firstFailing)
        firstFailing->setFocus(Qt::OtherFocusReason);
    return !firstFailing;
}

void Login::submit()
{
    // The wait dialog covers the page during an attempt; Enter in a field must not start a
    // second one underneath.
    if (m_busy || !validate())
        return;
    SiteConfig typed;
    typed.ip = m_fields[Ip]->text();
    typed.port = m_fields[Port]->text();
    typed.username = m_fields[UserName]->text();
    typed.password = m_fields[Password]->text();
    typed.portRelay = m_fields[RelayPort]->text();
    m_busy = true;
    QPointer<Login> self(this);
    ActionRunner::run(QPointer<QWidget>(this), runSignIn(self, m_signIn, std::move(typed)),
                      {.name = QStringLiteral("Inicio de sesión"),
                       .failureMessage = QStringLiteral("No se pudo iniciar sesión por un error inesperado. "
                                                        "Inténtelo de nuevo."),
                       .restore = [self] {
                           if (self)
                               self->m_busy = false;
                       }});
}

QString Login::messageFor(SignIn::Result result, const QString &detail)
{
    switch (result) {
    case SignIn::Result::Success:
        return {};
    case SignIn::Result::StoreFailed:
        return QStringLiteral("No se pudieron guardar los ajustes, así que no se inició sesión. %1").arg(detail);
    case SignIn::Result::SettingsUnreadable:
        return QStringLiteral("No se pudieron leer los ajustes del sitio, así que no se inició sesión. %1").arg(detail);
    case SignIn::Result::VideoRefused:
    case SignIn::Result::CredentialsRefused:
        return QStringLiteral("Credenciales incorrectas");
    case SignIn::Result::VideoUnplayable:
        return QStringLiteral("No se pudo ver el video de la cámara en %1. Revise la IP y el puerto.").arg(detail);
    case SignIn::Result::VideoNotPlayed:
        return QStringLiteral("No se pudo ver el video de la cámara en %1. Revise la IP, el puerto, el usuario y la "
                              "contraseña.").arg(detail);
    case SignIn::Result::VideoSilent:
        return QStringLiteral("El video de la cámara no respondió a tiempo. Revise la IP y el puerto, e inténtelo de "
                              "nuevo.");
    case SignIn::Result::RelayPortWrong:
        return QStringLiteral("Puerto relay incorrecto");
    case SignIn::Result::ServerUnreachable:
        return QStringLiteral("No se pudo conectar con el servidor del sitio. Revise la red.");
    case SignIn::Result::InstallationIncomplete:
        return QStringLiteral("La instalación está incompleta: falta registrar sus claves con "
                              "residencial-salida-provision.");
    }
    return {};
}
