#pragma once
// Which addresses the update and device-package services may be reached at: what they answer is
// installed and run, so plain http is accepted only on this machine's loopback.

#include <QString>

class QUrl;

namespace service_address {

// True for https, and for http to the loopback address or name; false for anything else.
bool isAllowed(const QUrl& url);
bool isAllowed(const QString& url);

} // namespace service_address
