#pragma once
// The chrome's page widgets a page owns: the developer-tools dock, the find bars and the
// site-information pop-up. Main thread.

#include "Kv_Control_FindBar.h"
#include "Kv_Control_FindBar2.h"
#include "Kv_Popup_SiteInfo.h"
#include "Kv_Widget_PageDock.h"
