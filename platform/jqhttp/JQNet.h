#pragma once
// Blocking HTTP posts for worker threads.

#include <QByteArray>
#include <QNetworkRequest>
#include <QPair>

class QHttpMultiPart;

namespace JQNet {
namespace HTTP {

// Each runs its own network manager and event loop, so it may be called on any thread. Returns
// whether the request succeeded (a reply without a network error, within the time-out) and the reply
// body. The multipart is streamed from its parts and stays the caller's.
QPair<bool, QByteArray> post(const QNetworkRequest& request, const QByteArray& body, int timeoutMs);
QPair<bool, QByteArray> post(const QNetworkRequest& request, QHttpMultiPart* multiPart, int timeoutMs);

}  // namespace HTTP
}  // namespace JQNet
