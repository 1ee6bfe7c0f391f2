#pragma once

namespace pemblo {

// Names the application for the desktop and for its stored preferences.
void applyAppInfo();

}  // namespace pemblo
