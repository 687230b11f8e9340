#include "PageWidgets.h"
