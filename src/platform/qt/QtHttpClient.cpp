#include "platform/qt/QtHttpClient.h"

#include <QLocale>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <string_view>

#include "platform/qt/ConnectAddressCheck.h"
#include "platform/qt/HttpResponseParser.h"
#include "platform/qt/NetworkThread.h"

namespace parlovo {

// Touched only on the network thread, except the fields set before the first request.
struct QtHttpClient::State {
    // Parent of the sockets in flight: deleting it aborts them all.
    std::unique_ptr<QObject> exchanges;
    QSslConfiguration ssl;
    std::string configurationError;  // set when the extra CAs cannot be read
    bool closed = false;
};

namespace {

// What one socket read takes at most; Qt's own buffer is held to the same.
constexpr qint64 kReadBytes = 64 * 1024;

HttpResponse transportFailure(std::string description) {
    HttpResponse r;
    r.transportOk = false;
    r.transportError = std::move(description);
    return r;
}

bool isToken(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return std::isalnum(c) ||
               std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

bool isFieldValue(const std::string& s) {
    return std::none_of(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// The system's language first, then any ("en-GB,en,*"), as Qt's HTTP stack sends it.
QByteArray acceptLanguageValue() {
    QString locale = QLocale::system().name();
    if (locale == "C") return "en,*";
    locale.replace('_', '-');
    if (locale.startsWith("en-")) return locale.toLatin1() + ",*";
    return locale.toLatin1() + ",en,*";
}

// The request as it goes on the wire, or empty when the caller's method or headers could
// not be sent as they are (a line break in a value would add fields of its own).
QByteArray requestBytes(const HttpRequest& request, const QUrl& url, bool https) {
    if (!isToken(request.method)) return {};
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty()) target = "/";
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':')) host = '[' + host + ']';
    if (url.port() != -1 && url.port() != (https ? 443 : 80)) host += ':' + QByteArray::number(url.port());

    QByteArray out = QByteArray::fromStdString(request.method) + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    bool userAgent = false, acceptLanguage = false;
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || !isFieldValue(value)) return {};
        const QByteArray field = QByteArray::fromStdString(name).toLower();
        // The framing is ours to say.
        if (field == "host" || field == "content-length" || field == "transfer-encoding" || field == "connection")
            return {};
        userAgent = userAgent || field == "user-agent";
        acceptLanguage = acceptLanguage || field == "accept-language";
        out += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
    }
    // What Qt's HTTP stack sent by default, so that the services see the same requests.
    if (!userAgent) out += "User-Agent: Mozilla/5.0\r\n";
    if (!acceptLanguage) out += "Accept-Language: " + acceptLanguageValue() + "\r\n";
    if (!request.body.empty() || (request.method != "GET" && request.method != "HEAD"))
        out += "Content-Length: " + QByteArray::number(static_cast<qulonglong>(request.body.size())) + "\r\n";
    // One request per connection: nothing is ever sent twice, nothing is left to read after.
    out += "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
    out += QByteArray::fromStdString(request.body);
    return out;
}

// The proxy Qt's own HTTP stack would take for `url`: the system's (https_proxy and the
// like, no_proxy respected). Plain text goes only to loopback, which is never proxied.
QNetworkProxy proxyFor(const QUrl& url, bool https) {
    if (!https) return QNetworkProxy::NoProxy;
    for (const QNetworkProxy& p : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url)))
        if (p.type() == QNetworkProxy::NoProxy || p.type() == QNetworkProxy::HttpProxy ||
            p.type() == QNetworkProxy::Socks5Proxy)
            return p;
    return QNetworkProxy::NoProxy;
}

// One request on its own connection. Lives as long as its socket.
struct Exchange {
    QSslSocket* socket = nullptr;
    QObject* loop = nullptr;  // the network thread's, which outlives the client
    HttpResponseParser parser;
    QByteArray request;
    std::function<void(HttpResponse)> completion;
    bool finished = false;

    Exchange(HttpResponseParser::Limits limits, bool head) : parser(limits, head) {}

    void finish(HttpResponse response) {
        if (finished) return;
        finished = true;
        // The socket's own signals may still come while it goes (abort() emits some): they
        // find the exchange finished.
        socket->abort();
        socket->deleteLater();
        // The completion runs from the event loop, outside the socket's signals: it may be
        // what ends this client, and with it the sockets.
        QMetaObject::invokeMethod(
            loop,
            [done = std::move(completion), response = std::move(response)]() mutable { done(std::move(response)); },
            Qt::QueuedConnection);
    }
    void finishFromParser() {
        if (parser.state() == HttpResponseParser::State::failed) return finish(transportFailure(parser.failure()));
        HttpResponse r;
        r.transportOk = true;
        r.status = parser.status();
        r.headers = parser.headers();
        r.body = parser.body();
        finish(std::move(r));
    }
    // Takes what the socket has, as long as the answer is still being read.
    void read() {
        char buffer[kReadBytes];
        while (!finished && parser.state() == HttpResponseParser::State::reading) {
            const qint64 n = socket->read(buffer, sizeof buffer);
            if (n <= 0) break;
            parser.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        if (!finished && parser.state() != HttpResponseParser::State::reading) finishFromParser();
    }
    void closedByPeer() {
        read();
        if (finished) return;
        parser.finish();
        finishFromParser();
    }
};

}  // namespace

QtHttpClient::QtHttpClient(NetworkThread& network, std::string caCertificatesPath)
    : network_(network), state_(std::make_shared<State>()) {
    state_->ssl = QSslConfiguration::defaultConfiguration();
    state_->ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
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
        state->exchanges.reset();  // deletes and aborts the sockets in flight
    });
}

void QtHttpClient::send(const HttpRequest& request, std::function<void(HttpResponse)> completion) {
    std::weak_ptr<State> weak = state_;
    network_.invoke([weak, loop = network_.context(), request, completion = std::move(completion)]() mutable {
        auto state = weak.lock();
        if (!state || state->closed) return;
        if (!state->configurationError.empty()) return completion(transportFailure(state->configurationError));

        if (std::string refusal = connectAddressRefusal(request.url, false); !refusal.empty())
            return completion(transportFailure(refusal));
        const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
        const bool https = url.scheme().compare("https", Qt::CaseInsensitive) == 0;

        HttpResponseParser::Limits limits;
        limits.maxBodyBytes = request.maxResponseBytes;
        auto exchange = std::make_shared<Exchange>(limits, request.method == "HEAD");
        exchange->loop = loop;
        exchange->request = requestBytes(request, url, https);
        if (exchange->request.isEmpty())
            return completion(transportFailure("The request has a method or header that cannot be sent"));
        exchange->completion = [weak, completion = std::move(completion)](HttpResponse r) {
            auto state = weak.lock();
            if (state && !state->closed) completion(std::move(r));
        };

        if (!state->exchanges) state->exchanges = std::make_unique<QObject>();
        auto* socket = new QSslSocket(state->exchanges.get());
        exchange->socket = socket;
        // Qt reads from the connection only while its buffer has room; we empty it at each
        // readyRead into the parser, which stops at the first bound passed.
        socket->setReadBufferSize(kReadBytes);
        socket->setProxy(proxyFor(url, https));

        // The time-out covers the whole exchange, not only silence, so that the caller is
        // answered in time whatever the server keeps sending.
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, socket,
                         [exchange] { exchange->finish(transportFailure("The request timed out")); });
        deadline->start(
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(request.timeoutSeconds).count()));

        const auto sendRequest = [exchange] {
            if (!exchange->finished) exchange->socket->write(exchange->request);
        };
        if (https)
            QObject::connect(socket, &QSslSocket::encrypted, socket, sendRequest);
        else
            QObject::connect(socket, &QSslSocket::connected, socket, sendRequest);
        QObject::connect(socket, &QSslSocket::readyRead, socket, [exchange] { exchange->read(); });
        QObject::connect(socket, &QSslSocket::disconnected, socket, [exchange] { exchange->closedByPeer(); });
        QObject::connect(socket, &QSslSocket::errorOccurred, socket, [exchange](QAbstractSocket::SocketError error) {
            if (exchange->finished) return;
            if (error == QAbstractSocket::RemoteHostClosedError) return exchange->closedByPeer();
            exchange->finish(transportFailure(exchange->socket->errorString().toStdString()));
        });

        const QString host = url.host();
        const auto port = static_cast<quint16>(url.port(https ? 443 : 80));
        if (https) {
            socket->setSslConfiguration(state->ssl);
            // The certificate must name the host of the address (checked by QSslSocket).
            socket->connectToHostEncrypted(host, port);
        } else {
            socket->connectToHost(host, port);
        }
    });
}

}  // namespace parlovo
