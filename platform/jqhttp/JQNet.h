#pragma once
// Blocking HTTP posts for worker threads.

#include <QByteArray>
#include <QNetworkRequest>
#include <QPair>

class QHttpMultiPart;

namespace JQNet {
namespace HTTP {

// Each runs its own event loop on the calling thread, so it may be called on any thread. Returns
// whether the request succeeded (a reply without a network error, within the time-out) and the reply
// body. An http(s) post of bytes goes over the connection the thread's last post to that peer left
// open, when the peer still has it; the multipart is streamed from its parts, on a connection of its
// own, and stays the caller's. Other addresses go through Qt's network manager.
QPair<bool, QByteArray> post(const QNetworkRequest& request, const QByteArray& body, int timeoutMs);
QPair<bool, QByteArray> post(const QNetworkRequest& request, QHttpMultiPart* multiPart, int timeoutMs);

}  // namespace HTTP
}  // namespace JQNet
