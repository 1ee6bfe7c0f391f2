#pragma once

namespace pemblo {

// Names the application for the desktop and for its stored preferences.
void applyAppInfo();

// Installs Qt's own Simplified Chinese translations (stock dialogs, standard buttons) into the
// running application; false when they are not installed.
bool loadQtTranslations();

}  // namespace pemblo
