#pragma once
// The X connection that Qt's xcb platform uses, shared by the window code of this folder.

typedef struct xcb_connection_t xcb_connection_t;

namespace pemblo::x11 {

// Null unless the application runs on Qt's xcb platform.
xcb_connection_t* qtConnection();
// The number of the X screen named by $DISPLAY (the one Qt uses); 0 when it names none.
int defaultScreenNumber();

}  // namespace pemblo::x11
