#include "MedicalInsuranceBridge.h"

#include "InterfacePort.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

const char *const MedicalInsuranceBridge::kTextComponentMissing =
    "korvanta>>加载驱动库失败,检查是否正确安装或注册驱动!";
const char *const MedicalInsuranceBridge::kTextComponentMissingPrint =
    "korvanta>>加载驱动库失败,检查是否正确安装或注册驱动!!";
const char *const MedicalInsuranceBridge::kTextArgumentsMissing =
    "korvanta>>传入调用方法的参数缺失或者数量不对!";
const char *const MedicalInsuranceBridge::kTextDestroyDone = "执行成功!";
const char *const MedicalInsuranceBridge::kTextComponentTimeout = "korvanta>>医保组件调用超时!";
const char *const MedicalInsuranceBridge::kTextComponentBusy =
    "korvanta>>医保组件仍在处理上一次调用,请稍后再试!";
const char *const MedicalInsuranceBridge::kTextComponentFailed =
    "korvanta>>医保组件调用失败,错误码:0x%08X";

namespace {

std::string libraryFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void *>(&MedicalInsuranceBridge::instance), &info)
        || !info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    std::string path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string bytes(size_t n)
{
    return std::to_string(n) + " bytes";
}

std::string outcome(int result, const std::string &what)
{
    return "result=" + std::to_string(result) + ", " + what;
}

} // namespace

MedicalInsuranceBridge &MedicalInsuranceBridge::instance()
{
    static MedicalInsuranceBridge bridge(BridgeLog::folderFor(libraryFolder()));
    return bridge;
}

MedicalInsuranceBridge::MedicalInsuranceBridge(std::string logFolder) : log_(std::move(logFolder)) {}

MedicalInsuranceBridge::~MedicalInsuranceBridge()
{
    std::lock_guard<std::mutex> lock(mutex_);
    port_.reset();
    creation_ = -1;
}

std::shared_ptr<InterfacePort> MedicalInsuranceBridge::component()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (creation_ < 0 || !port_) {
        port_.reset();
        KvHResult hr = KV_E_FAIL;
        port_ = InterfacePort::create(&hr);
        creation_ = hr;
    }
    if (!port_ || creation_ < 0)
        return nullptr;
    return port_;
}

std::vector<std::string> MedicalInsuranceBridge::pageArguments(int argc, void **argv,
                                                               const int *sizes)
{
    std::vector<std::string> values;
    // Without sizes nothing says where a value ends; the last value is the call-back name.
    if (argc <= 1 || !argv || !sizes)
        return values;
    values.reserve(static_cast<size_t>(argc - 1));
    for (int i = 0; i < argc - 1; ++i) {
        if (!argv[i] || sizes[i] <= 0)
            values.emplace_back();
        else
            values.emplace_back(static_cast<const char *>(argv[i]), static_cast<size_t>(sizes[i]));
    }
    return values;
}

std::string MedicalInsuranceBridge::jsonEscape(const std::string &text)
{
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': escaped += "\\\""; break;
        case '\\': escaped += "\\\\"; break;
        case '\b': escaped += "\\b"; break;
        case '\f': escaped += "\\f"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default:
            if (u < 0x20) {
                char code[8];
                std::snprintf(code, sizeof code, "\\u%04x", u);
                escaped += code;
            } else {
                escaped += c;
            }
        }
    }
    return escaped;
}

std::string MedicalInsuranceBridge::failureText(KvHResult hr) const
{
    if (hr == KV_E_TIMEOUT)
        return kTextComponentTimeout;
    if (hr == KV_E_BUSY)
        return kTextComponentBusy;
    char text[128];
    std::snprintf(text, sizeof text, kTextComponentFailed, static_cast<unsigned>(hr));
    return text;
}

void MedicalInsuranceBridge::finish(char **out, const char *method, const std::string &text,
                                    const std::string &logged)
{
    if (out) {
        char *buffer = static_cast<char *>(std::calloc(text.size() + 1, 1));
        if (buffer)
            std::memcpy(buffer, text.data(), text.size());
        *out = buffer;
    }
    log_.writeLogLine(std::string("调用返回") + method + "\t\t(" + logged + ")");
}

int MedicalInsuranceBridge::init(char **out)
{
    const char *method = "mv_chs_init";
    const std::shared_ptr<InterfacePort> port = component();
    if (!port) {
        finish(out, method, kTextComponentMissing,
               outcome(kComponentMissing, kTextComponentMissing));
        return kComponentMissing;
    }
    log_.writeLogLine("开始调用mv_chs_init");
    int appcode = 0;
    std::string appmsg;
    const KvHResult hr = port->mv_chs_init(&appcode, &appmsg);
    log_.writeLogLine("结束调用mv_chs_init");
    if (hr < 0) {
        const std::string text = failureText(hr);
        finish(out, method, text, outcome(kComponentMissing, text));
        return kComponentMissing;
    }
    const std::string json = "{\"aint_appcode\":" + std::to_string(appcode) + ",\"astr_appmsg\":\""
        + jsonEscape(appmsg) + "\"}";
    finish(out, method, json,
           outcome(kSuccess, "aint_appcode=" + std::to_string(appcode) + ", astr_appmsg "
                                 + bytes(appmsg.size())));
    return kSuccess;
}

int MedicalInsuranceBridge::call(int argc, void **argv, int *sizes, char **out)
{
    const char *method = "mv_chs_call";
    const std::vector<std::string> args = pageArguments(argc, argv, sizes);
    if (args.size() < 2) {
        finish(out, method, kTextArgumentsMissing,
               outcome(kArgumentsMissing, kTextArgumentsMissing));
        return kArgumentsMissing;
    }
    const std::shared_ptr<InterfacePort> port = component();
    if (!port) {
        finish(out, method, kTextComponentMissing,
               outcome(kComponentMissing, kTextComponentMissing));
        return kComponentMissing;
    }
    log_.writeLogLine("开始调用mv_chs_call\t\t(" + bytes(args[0].size()) + ", " + bytes(args[1].size())
                      + ")");
    std::string reply;
    const KvHResult hr = port->mv_chs_call(args[0], args[1], &reply);
    log_.writeLogLine("结束调用mv_chs_call");
    if (hr < 0) {
        const std::string text = failureText(hr);
        finish(out, method, text, outcome(kComponentMissing, text));
        return kComponentMissing;
    }
    finish(out, method, reply, outcome(kSuccess, bytes(reply.size())));
    return kSuccess;
}

int MedicalInsuranceBridge::destroy(char **out)
{
    const char *method = "mv_chs_destroy";
    const std::shared_ptr<InterfacePort> port = component();
    if (!port) {
        finish(out, method, kTextComponentMissing,
               outcome(kComponentMissing, kTextComponentMissing));
        return kComponentMissing;
    }
    log_.writeLogLine("开始调用mv_chs_destroy");
    const KvHResult hr = port->mv_chs_destroy();
    log_.writeLogLine("结束调用mv_chs_destroy");
    if (hr < 0) {
        const std::string text = failureText(hr);
        finish(out, method, text, outcome(kComponentMissing, text));
        return kComponentMissing;
    }
    finish(out, method, kTextDestroyDone, outcome(kSuccess, kTextDestroyDone));
    return kSuccess;
}

int MedicalInsuranceBridge::print(int argc, void **argv, int *sizes, char **out)
{
    const char *method = "mv_chs_print";
    const std::vector<std::string> args = pageArguments(argc, argv, sizes);
    if (args.empty()) {
        finish(out, method, kTextArgumentsMissing,
               outcome(kArgumentsMissing, kTextArgumentsMissing));
        return kArgumentsMissing;
    }
    const std::shared_ptr<InterfacePort> port = component();
    if (!port) {
        finish(out, method, kTextComponentMissingPrint,
               outcome(kComponentMissing, kTextComponentMissingPrint));
        return kComponentMissing;
    }
    log_.writeLogLine("开始调用mv_chs_print\t\t(" + bytes(args[0].size()) + ")");
    std::string reply;
    const KvHResult hr = port->mv_chs_print(args[0], &reply);
    log_.writeLogLine("结束调用mv_chs_print");
    if (hr < 0) {
        const std::string text = failureText(hr);
        finish(out, method, text, outcome(kComponentMissing, text));
        return kComponentMissing;
    }
    finish(out, method, reply, outcome(kSuccess, bytes(reply.size())));
    return kSuccess;
}
