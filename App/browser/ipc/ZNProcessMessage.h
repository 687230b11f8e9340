#pragma once

#include "CallbackEvent.h"

#include <QVariantList>

#include <memory>
#include <string>

// The plain record of one call: name, arguments and the reply call-back.
struct _zn_process_message_t {
    int valid = 0;
    int read_only = 0;
    std::string name;
    QVariantList arguments;
    CallbackFunc callback;
};

class ZNProcessMessage;
using ZNProcessMessagePtr = std::unique_ptr<ZNProcessMessage>;

// A call sent to (or received from) the helper service. A message has one owner at a time.
class ZNProcessMessage {
public:
    // An empty name becomes "unknown".
    static ZNProcessMessagePtr Create(const std::string& name, CallbackFunc callback);

    virtual ~ZNProcessMessage() = default;
    virtual bool IsValid() = 0;
    virtual bool IsReadOnly() = 0;
    virtual std::string GetName() = 0;
    virtual QVariantList GetArgumentList() = 0;
    virtual void AddArgument(const QVariant& value) = 0;
    virtual CallbackFunc GetCallback() = 0;
};

// Owns one record and frees it with the wrapper.
template <class ClassName, class BaseName, class StructName>
class ZNCToCppRefCounted : public BaseName {
public:
    ~ZNCToCppRefCounted() override { delete struct_; }
    ZNCToCppRefCounted(const ZNCToCppRefCounted&) = delete;
    ZNCToCppRefCounted& operator=(const ZNCToCppRefCounted&) = delete;

protected:
    explicit ZNCToCppRefCounted(StructName* s) : struct_(s) {}
    StructName* GetStruct() const { return struct_; }

private:
    StructName* struct_;
};

class ZNProcessMessageCToCpp
    : public ZNCToCppRefCounted<ZNProcessMessageCToCpp, ZNProcessMessage, _zn_process_message_t> {
public:
    explicit ZNProcessMessageCToCpp(_zn_process_message_t* s) : ZNCToCppRefCounted(s) {}

    bool IsValid() override;
    bool IsReadOnly() override;
    std::string GetName() override;
    QVariantList GetArgumentList() override;
    void AddArgument(const QVariant& value) override;
    CallbackFunc GetCallback() override;
};
