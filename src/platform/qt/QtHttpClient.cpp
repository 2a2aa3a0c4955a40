#include "platform/qt/QtHttpClient.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/qt/ConnectAddressCheck.h"
#include "platform/qt/NetworkThread.h"

namespace parlovo {

// Touched only on the network thread, except the fields set before the first request.
struct QtHttpClient::State {
    std::unique_ptr<QNetworkAccessManager> manager;
    QSslConfiguration ssl;
    std::string configurationError;  // set when the extra CAs cannot be read
    bool closed = false;
};

namespace {

// A request body that can be read once. Qt's HTTP channel quietly sends a request again when
// its connection closes before an answer starts (QHttpNetworkConnectionChannel's reconnect
// attempts); for a refresh token that is good for one use, a second send can cost the
// session. A body that cannot rewind turns that resend into ContentReSendError instead.
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(QByteArray data) : data_(std::move(data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    bool atEnd() const override { return pos_ >= data_.size(); }
    qint64 bytesAvailable() const override { return data_.size() - pos_ + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* out, qint64 max) override {
        const qint64 n = std::min(max, static_cast<qint64>(data_.size()) - pos_);
        if (n <= 0) return -1;
        std::memcpy(out, data_.constData() + pos_, static_cast<std::size_t>(n));
        pos_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    qint64 pos_ = 0;
};

// Qt's own buffer of a reply's body; more is left in the connection until we read.
constexpr qint64 kReadBufferBytes = 64 * 1024;
// No answer of the services we speak to has more than a handful of headers.
constexpr qsizetype kMaxHeaderCount = 100;
constexpr qint64 kMaxHeaderBytes = 64 * 1024;

HttpResponse transportFailure(std::string description) {
    HttpResponse r;
    r.transportOk = false;
    r.transportError = std::move(description);
    return r;
}

}  // namespace

QtHttpClient::QtHttpClient(NetworkThread& network, std::string caCertificatesPath)
    : network_(network), state_(std::make_shared<State>()) {
    state_->ssl = QSslConfiguration::defaultConfiguration();
    if (!caCertificatesPath.empty()) {
        const auto certificates = QSslCertificate::fromPath(QString::fromStdString(caCertificatesPath), QSsl::Pem);
        // A deployment that names CAs relies on them: fail its requests rather than ignore them.
        if (certificates.isEmpty())
            state_->configurationError = "Cannot read the CA certificates in " + caCertificatesPath;
        else
            state_->ssl.addCaCertificates(certificates);
    }
}

QtHttpClient::~QtHttpClient() {
    auto state = state_;
    network_.invokeBlocking([state] {
        state->closed = true;
        state->manager.reset();  // deletes and aborts the replies it owns
    });
}

void QtHttpClient::send(const HttpRequest& request, std::function<void(HttpResponse)> completion) {
    std::weak_ptr<State> weak = state_;
    network_.invoke([weak, request, completion = std::move(completion)]() mutable {
        auto state = weak.lock();
        if (!state || state->closed) return;
        if (!state->configurationError.empty()) return completion(transportFailure(state->configurationError));

        if (std::string refusal = connectAddressRefusal(request.url, false); !refusal.empty())
            return completion(transportFailure(refusal));
        const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();

        if (!state->manager) {
            state->manager = std::make_unique<QNetworkAccessManager>();
            state->manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        }
        QNetworkRequest req(url);
        for (const auto& [name, value] : request.headers)
            req.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        req.setTransferTimeout(
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(request.timeoutSeconds).count()));
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (scheme == "https") req.setSslConfiguration(state->ssl);

        auto* body = new OneShotBody(QByteArray::fromStdString(request.body));
        req.setHeader(QNetworkRequest::ContentLengthHeader, static_cast<qint64>(request.body.size()));
        req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        QNetworkReply* reply = state->manager->sendCustomRequest(req, QByteArray::fromStdString(request.method), body);
        body->setParent(reply);
        // An answer past the cap is cut off as it arrives instead of being buffered whole: Qt
        // reads from the connection only while its buffer has room, and the body is taken
        // out of it at each readyRead, counted against the cap.
        reply->setReadBufferSize(kReadBufferBytes);
        auto tooLarge = std::make_shared<bool>(false);
        auto received = std::make_shared<QByteArray>();
        const auto maxBytes = static_cast<qint64>(request.maxResponseBytes);
        const auto cutOff = [reply, tooLarge] {
            *tooLarge = true;
            reply->abort();
        };
        // The time-out covers the whole exchange, not only silence, so that the caller is
        // answered in time whatever the server keeps sending. (Qt 6.4 reads a header section
        // with no limit of its own; the caps below apply once it is complete.)
        auto* deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, reply, [reply] { reply->abort(); });
        deadline->start(
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(request.timeoutSeconds).count()));
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge, maxBytes, cutOff] {
            if (*tooLarge) return;
            const auto headers = reply->rawHeaderPairs();
            qint64 headerBytes = 0;
            for (const auto& [name, value] : headers) headerBytes += name.size() + value.size() + 4;
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (headers.size() > kMaxHeaderCount || headerBytes > kMaxHeaderBytes ||
                (length.isValid() && length.toLongLong() > maxBytes))
                cutOff();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, tooLarge, received, maxBytes, cutOff] {
            if (*tooLarge) return;
            received->append(reply->read(maxBytes + 1 - received->size()));
            if (received->size() > maxBytes) cutOff();
        });
        QObject::connect(
            reply, &QNetworkReply::finished, reply,
            [weak, reply, tooLarge, received, maxBytes, completion = std::move(completion)] {
                reply->deleteLater();
                auto state = weak.lock();
                if (!state || state->closed) return;
                if (!*tooLarge) {
                    received->append(reply->read(maxBytes + 1 - received->size()));
                    if (received->size() > maxBytes) *tooLarge = true;
                }
                if (*tooLarge) return completion(transportFailure("The server's answer is too large"));
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                const auto error = reply->error();
                // Codes below 100 are connection-level: refused, closed, timed out, TLS. An answer
                // cut off after its status line is no answer either.
                const bool connectionFailure =
                    error != QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
                if (!status.isValid() || connectionFailure) {
                    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
                        return completion(transportFailure("The request timed out"));
                    if (error == QNetworkReply::ContentReSendError)
                        return completion(transportFailure("The server closed the connection without answering"));
                    return completion(transportFailure(reply->errorString().toStdString()));
                }
                HttpResponse r;
                r.transportOk = true;
                r.status = status.toInt();
                for (const auto& [name, value] : reply->rawHeaderPairs())
                    r.headers.emplace_back(name.toStdString(), value.toStdString());
                r.body = received->toStdString();
                completion(std::move(r));
            });
    });
}

}  // namespace parlovo
