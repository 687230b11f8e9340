#pragma once
// The look of the password pop-ups (their own style rules, from the resources). Main thread.

#include <QString>

namespace PasswordStyle {
QString styleSheet();
// The text of one of the password page scripts' resource files.
QString resourceText(const QString &name);
}
