// MedicalInsuranceBridge: the process-wide state behind the exports of libVendral.so.
//
// Holds the component (created on first use, and again by every export while creation fails) and
// the daily log. Each export logs a begin line and an end line around the component call and a
// return line with the outcome; payloads (arguments and results) are logged by length only.
// Safe to call from any thread; creation is guarded by a mutex, calls are serialised by the
// component object.
#pragma once

#include "BridgeLog.h"
#include "KvComAbi.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class InterfacePort;

class MedicalInsuranceBridge {
public:
    static constexpr int kSuccess = 0;
    static constexpr int kArgumentsMissing = -20;
    static constexpr int kComponentMissing = -21;

    static const char *const kTextComponentMissing;
    static const char *const kTextComponentMissingPrint;
    static const char *const kTextArgumentsMissing;
    static const char *const kTextDestroyDone;
    static const char *const kTextComponentTimeout;
    static const char *const kTextComponentBusy;
    static const char *const kTextComponentFailed;   // printf format with the status in hex

    // The process's bridge; its log lies beside the library (BridgeLog::folderFor).
    static MedicalInsuranceBridge &instance();

    explicit MedicalInsuranceBridge(std::string logFolder);
    ~MedicalInsuranceBridge();

    int init(char **out);
    int call(int argc, void **argv, int *sizes, char **out);
    int destroy(char **out);
    int print(int argc, void **argv, int *sizes, char **out);

    // The page's arguments as byte strings: each value exactly its size long, without the
    // trailing call-back name. Empty when the sizes are not given.
    static std::vector<std::string> pageArguments(int argc, void **argv, const int *sizes);
    static std::string jsonEscape(const std::string &text);

    const BridgeLog &log() const { return log_; }

private:
    std::shared_ptr<InterfacePort> component();
    std::string failureText(KvHResult hr) const;
    // Hands `text` to the caller in out and logs the return line with `logged`.
    void finish(char **out, const char *method, const std::string &text, const std::string &logged);

    std::mutex mutex_;
    std::shared_ptr<InterfacePort> port_;
    KvHResult creation_ = -1;
    BridgeLog log_;
};
