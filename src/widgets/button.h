#pragma once

#include <QIcon>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

// The push button inside a Button: filled with the theme's primary colour, with rounded
// corners and a border of the same colour, a white icon on the left and a white bold
// caption centred in the width left. What keyboard and screen readers reach.
class ButtonFace : public QPushButton
{
    Q_OBJECT
public:
    ButtonFace(const QString &text, const QIcon &icon, bool compact, QWidget *parent = nullptr);

    bool isCompact() const { return m_compact; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont captionFont() const;
    int iconExtent() const;

    bool m_compact;
};

// The outer margin around a Button, in logical pixels.
struct ButtonMargins
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The program's raised button, with an outer margin. The action runs on every press;
// setAction() hands it a new one when a reused row shows another visitor.
class Button : public QWidget
{
    Q_OBJECT
public:
    using Margins = ButtonMargins;

    Button(const QString &text, std::function<void()> action, bool compact, const QIcon &icon = {},
           Margins margins = {}, QWidget *parent = nullptr);

    ButtonFace *face() const { return m_face; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }

private:
    ButtonFace *m_face;
    std::function<void()> m_action;
};
