#pragma once
// Installs the widget classes (buttons, text, images, text edits, sliders)
// into the window script's and the modal windows' seams. Call once before the
// window script is created.

namespace CV50 {

void InstallWidgets();

}  // namespace CV50
