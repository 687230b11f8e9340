#pragma once
// Registers the pop-ups' and dialogs' own images (the kv_ui library is static). Any thread, once.

namespace KvUi {
void initDialogResources();
}
