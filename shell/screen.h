#pragma once

class QWidget;

// The one place that asks how tall the usable desktop is. Layouts switch to their
// compact variant on low screens, and tests pin the height to reach both variants.
namespace Screen {

// The available height of the widget's screen (the primary screen without a widget),
// or the height pinned by setAvailableHeightForTesting.
int availableHeight(const QWidget *widget = nullptr);

// Pins the available height; zero or less returns to the real screen.
void setAvailableHeightForTesting(int height);

// A screen of 999 available pixels or fewer gets the compact layouts.
bool isSmall(const QWidget *widget = nullptr);

} // namespace Screen
