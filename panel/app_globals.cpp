/*
 * Defines the process-wide application pointer and the dark opaque window background.
 */
#include "panel/app_globals.h"

#include "kit/kit.h"

std::shared_ptr<kit::app> main_app;
const std::shared_ptr<kit::element> window_background =
    kit::box(kit::rgba(35 / 255.0f, 35 / 255.0f, 37 / 255.0f, 1.0f));
