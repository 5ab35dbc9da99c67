#pragma once

#include <QString>
#include <QWidget>

// A page pushed over another: a bar with its back control ("Volver") and its title on the
// theme's primary colour, then its content. The back control, or Escape, returns to the page
// below; the page takes the keyboard when it shows, since it covers the one below.
class PushedPage : public QWidget
{
    Q_OBJECT
public:
    explicit PushedPage(const QString &title, QWidget *parent = nullptr);

protected:
    // What the page shows under its bar, taking the rest of its height.
    void setContent(QWidget *content);
    void back();
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
};
