/*
 * Builds one Preferences object on the first call and returns it every time.
 */
#include "preferences.h"

Preferences &Preferences::instance()
{
    static Preferences preferences;
    return preferences;
}
