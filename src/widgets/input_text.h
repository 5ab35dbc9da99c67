#pragma once

#include <QIcon>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>

class FocusHandle;
class QLabel;
class TextHolder;

// The outlined single-line text field: a label in the dark primary colour (inside while the
// field is empty and unfocused, on the outline otherwise), a leading icon, the typed text on
// white, and a trailing control. Its text lives in a TextHolder and its focus in a
// FocusHandle, both owned by whoever uses the field: typing, deleting or pasting calls
// onTextChanged with the whole new text, once per change; a change made through the holder
// is shown and not reported.
class InputText : public QWidget
{
    Q_OBJECT
public:
    struct Settings
    {
        QString label;
        QIcon leadingIcon;
        QWidget *trailingControl = nullptr; // taken over by the field
        Qt::Alignment alignment = Qt::AlignLeft;
        std::function<void(const QString &)> onTextChanged;
    };

    InputText(Settings settings, TextHolder &textHolder, FocusHandle &focusHandle, QWidget *parent = nullptr);

    QLineEdit *editor() const { return m_editor; }
    QSize sizeHint() const override;
    // The label as drawn now: whole, or cut with an ellipsis where the field is too narrow.
    QString shownLabel() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool labelFloats() const;
    int floatingLabelStart() const;

    Settings m_settings;
    QLineEdit *m_editor;
    QLabel *m_leading;
    QPointer<TextHolder> m_holder;
};
