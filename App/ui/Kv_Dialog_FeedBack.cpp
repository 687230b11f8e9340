/*
 * Builds the feedback form inside the shared dialog frame and sends it as a URL-encoded POST. The
 * commit handler checks the text's length, encodes the three fields, waits for the reply and reads
 * it as JSON; only an explicit success closes the dialog. The target address is put together once,
 * in the constructor, from the settings or the built-in default.
 */
#include "Kv_Dialog_FeedBack.h"

#include "Config.h"
#include "HttpEngine.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>
#include <QtDebug>

#ifndef KORVANTA_COLLECT_SERVICE_BASE
// The guard lets the build supply its own base address on the compiler's command line.
#define KORVANTA_COLLECT_SERVICE_BASE "https://services.korvanta.invalid"
#endif

const char* const Kv_Dialog_FeedBack::kDefaultCollectServiceBase = KORVANTA_COLLECT_SERVICE_BASE;

namespace {

// A changeable copy of the default wait, shared by all feedback dialogs in the process.
int g_postTimeoutMs = Kv_Dialog_FeedBack::kPostTimeoutMs;

// application/x-www-form-urlencoded: unreserved characters and "*" as they are, spaces as "+",
// everything else percent-encoded from UTF-8.
QByteArray formEncode(const QString& text)
{
    // A typed "+" or "%" has already become "%2B" or "%25" when the replacement runs, so each
    // "%20" found stands for a real space: "a b+c" becomes "a%20b%2Bc", then "a+b%2Bc".
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("*")).replace("%20", "+");
}

// The expanding spacer keeps the label at the left. The row has no parent until the caller adds it
// to a layout, which then owns it.
QHBoxLayout* labelRow(QLabel* label)
{
    auto* row = new QHBoxLayout();
    row->addWidget(label);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    return row;
}

QLabel* namedLabel(const QString& text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

// Negative values restore the default too. The new wait applies from the next post on, including
// in dialogs already open.
void Kv_Dialog_FeedBack::setPostTimeoutForTesting(int ms) { g_postTimeoutMs = ms > 0 ? ms : kPostTimeoutMs; }

Kv_Dialog_FeedBack::Kv_Dialog_FeedBack(QWidget* parent) : Kv_Dialog_Base(parent)
{
    QWidget* content = contentWidget();
    content->setMinimumSize(350, 420);
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);

    layout->addLayout(labelRow(namedLabel(tr("feedback content"), "labelContent", content)));
    textEditContent_ = new QPlainTextEdit(content);
    textEditContent_->setObjectName(QStringLiteral("textEditContent"));
    textEditContent_->setPlaceholderText(tr("Tell us what happened, no less than 10 words !"));
    layout->addWidget(textEditContent_);

    auto* frame = new QFrame(content);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::NoFrame);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addLayout(labelRow(namedLabel(tr("contact:optional"), "labelContact", frame)));
    contactEdit_ = new QLineEdit(frame);
    contactEdit_->setObjectName(QStringLiteral("contactEdit"));
    contactEdit_->setPlaceholderText(tr("enter your phone-numbers/email"));
    contactEdit_->setMinimumHeight(35);
    frameLayout->addWidget(contactEdit_);
    frameLayout->addLayout(labelRow(namedLabel(tr("name:optional"), "labelName", frame)));
    nameEdit_ = new QLineEdit(frame);
    nameEdit_->setObjectName(QStringLiteral("nameEdit"));
    nameEdit_->setPlaceholderText(tr("enter you name"));
    nameEdit_->setMinimumHeight(35);
    frameLayout->addWidget(nameEdit_);
    layout->addWidget(frame);

    auto* buttonRow = new QHBoxLayout();
    buttonRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    commitBtn_ = new QPushButton(tr("commit"), content);
    commitBtn_->setObjectName(QStringLiteral("commitBtn"));
    commitBtn_->setFixedSize(100, 35);
    QFont font = commitBtn_->font();
    font.setPointSize(11);
    commitBtn_->setFont(font);
    buttonRow->addWidget(commitBtn_);
    layout->addLayout(buttonRow);

    setStyleSheet(QStringLiteral(
        "#labelContent,#labelContact,#labelName{font-size:11pt;}"
        "#commitBtn{border-radius:6px;background-color:rgb(55,154,211);color:white;}"
        "#commitBtn:pressed{background-color:rgb(85, 170, 255);}"));
    resize(350, 456);
    setTitle(tr("Advise and feedback"));

    const QString base = Config::getCollectServiceUrl();
    // The path is appended as it stands, so the base address should not end in a slash. A setting
    // changed later takes effect in the next dialog created.
    feedbackUrl_ = (base.isEmpty() ? QString::fromLatin1(kDefaultCollectServiceBase) : base) +
                   QStringLiteral("/brisvale/feedback");
    // Connected explicitly: the button is created here, after the base class has set up its form,
    // and the slot's name alone connects nothing.
    connect(commitBtn_, &QPushButton::clicked, this, &Kv_Dialog_FeedBack::on_commitBtn_clicked);
}

void Kv_Dialog_FeedBack::on_commitBtn_clicked()
{
    const QString content = textEditContent_->toPlainText();
    // The length is counted in UTF-16 units, spaces and line breaks included: 9 are turned away,
    // 10 are sent.
    if (content.size() < 10) {
        QMessageBox::information(nullptr, tr("info"), tr("Please enter not less than 10 words"), QMessageBox::Ok);
        return;
    }
    // Only the values are encoded; the field names and separators are plain ASCII already.
    const QByteArray body = "name=" + formEncode(nameEdit_->text()) + "&contact=" + formEncode(contactEdit_->text()) +
                            "&content=" + formEncode(content);
    // One post at a time: the wait below keeps the dialog answering clicks.
    commitBtn_->setEnabled(false);
    const QByteArray reply = HttpEngine::Post(feedbackUrl_, body,
                                              QStringLiteral("application/x-www-form-urlencoded; charset=utf-8"), true,
                                              g_postTimeoutMs);
    commitBtn_->setEnabled(true);

    // Stays false unless the reply proves success, so an empty reply, broken JSON or a JSON array
    // all lead to the same apology.
    bool accepted = false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonObject object = document.object();
        qDebug() << "Kv_Dialog_FeedBack::on_commitBtn_clicked" << object;
        // The JSON types matter, because toInt and toBool return 0 and false for a value of
        // another type. A code of 200 with serviceSuccess true is accepted; the string "200" or
        // the string "true" is not.
        accepted = object.contains(QLatin1String("serviceSuccess")) && object.contains(QLatin1String("code")) &&
                   object.value(QLatin1String("code")).toInt() == 200 &&
                   object.value(QLatin1String("serviceSuccess")).toBool();
    }
    QMessageBox::information(nullptr, tr("info"),
                             accepted ? tr("thanks for your suggestions!") : tr("sorry, can't commit you suggestions!"),
                             QMessageBox::Ok);
    // After a failure the dialog stays open with its fields untouched, so the user can commit
    // again without retyping.
    if (accepted)
        close();
}
