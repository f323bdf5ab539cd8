#pragma once
// The widget framework's side of the GUI layer's link: placeholder widgets for GUI windows (widget
// type 60, so hit tests find GUI windows in the widget tree), the registry's active widget, and the
// pointer and address questions. Installed when the registry is created, removed before it goes.

class ktv_widgetregistry;

void install_widget_imgui_link();
void remove_widget_imgui_link();
