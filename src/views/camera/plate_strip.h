#pragma once

#include <QPushButton>

class PlateWatch;

// The plate read at the gate, over the camera panel: "Placa ABC-123-D: Ana Ruiz Delgado
// (Casa 12)". Enter, Space or a click takes the suggestion (taken()), Escape puts it away; a
// new reading replaces it. Shown only while there is a suggestion.
class PlateStrip : public QPushButton
{
    Q_OBJECT
public:
    explicit PlateStrip(PlateWatch &watch, QWidget *parent = nullptr);

    // The height it wants at the given width.
    int preferredHeight() const;
    // Takes the suggestion shown, if it names a visitor (F4 does the same from anywhere).
    void take();

signals:
    // A visitor's plate to filter by, and the visitor to put the keyboard on.
    void taken(qint64 visitorId, const QString &plate);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();

    PlateWatch &m_watch;
};
