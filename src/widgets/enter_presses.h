#pragma once

class QAbstractButton;

// Enter and Return, the keypad's Enter too, press a button that has the keyboard focus, as
// Space does: Qt's tool buttons answer Space alone, and a guard presses Enter.
void pressOnEnter(QAbstractButton *button);
