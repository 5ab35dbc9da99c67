#pragma once

#include "widgets/alert_dialog.h"

#include <QPointer>

class QLabel;
class QLineEdit;

// "Salida sin lista": a car leaves whose visitor is not on the list (it came in while the list
// shown was old, or through a gate that did not register it). The plate (the one read at the
// gate, when there is one), a name or description and where it went, both optional; "Registrar"
// keeps the booth's record of it with the camera's picture, "Cancelar" (or Escape) leaves.
class UnlistedExitDialog : public AlertDialog
{
    Q_OBJECT
public:
    explicit UnlistedExitDialog(const QString &plateInView, QWidget *parent = nullptr);

    // Over the page of `from`, only from the main screen itself.
    static void open(QWidget *from);

    QLineEdit *plateField() const { return m_plate; }
    QLineEdit *descriptionField() const { return m_description; }
    QLineEdit *destinationField() const { return m_destination; }

private:
    QLineEdit *addField(class QVBoxLayout *column, const QString &label, const QString &objectName);
    void submit();

    QPointer<QWidget> m_page; // the page it opened over, where the exit's wait dialog shows
    QLineEdit *m_plate;
    QLineEdit *m_description;
    QLineEdit *m_destination;
    QLabel *m_problem;
};
