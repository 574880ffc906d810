// One running Pelorin on Windows: the first start creates a named pipe as its first instance and
// keeps it for as long as it lives; later starts connect to it. Pipe names are machine-wide, so
// the name carries the user's SID and the session, and only that user may open it.

#include "app/instance/platform/instancechannel.h"

#include "app/core/appid.h"
#include "app/instance/platform/instancerequest.h"

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <thread>

#include <windows.h>
#include <sddl.h>

namespace pelorin::platform {

namespace {

// How long a later start keeps knocking while the running instance serves another one.
constexpr int kConnectPatienceMs = 3000;
// How long the running instance waits for a connected start to send its line.
constexpr int kRequestWaitMs = 5000;

QString currentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    QString sid;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(int(size), '\0');
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        wchar_t *text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &text)) {
            sid = QString::fromWCharArray(text);
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return sid;
}

class Handle
{
public:
    explicit Handle(HANDLE h = nullptr) : h(h) {}
    ~Handle() { reset(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return h; }
    bool valid() const { return h && h != INVALID_HANDLE_VALUE; }
    void reset(HANDLE other = nullptr)
    {
        if (valid())
            CloseHandle(h);
        h = other;
    }

private:
    HANDLE h;
};

// Waits for an overlapped operation on file until done, stopped (stop signalled) or timed out;
// the operation is cancelled unless it completed. Bytes moved, or -1.
qint64 finishOverlapped(HANDLE file, OVERLAPPED &ov, BOOL started, HANDLE stop, DWORD timeoutMs)
{
    DWORD moved = 0;
    if (started)
        return GetOverlappedResult(file, &ov, &moved, FALSE) ? qint64(moved) : -1;
    if (GetLastError() != ERROR_IO_PENDING)
        return -1;
    const HANDLE events[] = {ov.hEvent, stop};
    const DWORD count = stop ? 2 : 1;
    if (WaitForMultipleObjects(count, events, FALSE, timeoutMs) != WAIT_OBJECT_0) {
        CancelIoEx(file, &ov);
        GetOverlappedResult(file, &ov, &moved, TRUE);
        return -1;
    }
    return GetOverlappedResult(file, &ov, &moved, FALSE) ? qint64(moved) : -1;
}

// Reads up to and including the first line feed, at most limit bytes, within the time given.
std::optional<QByteArray> readLine(HANDLE file, HANDLE stop, qint64 limit, int timeoutMs)
{
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray line;
    char chunk[4096];
    while (!line.contains('\n')) {
        if (line.size() > limit || deadline.hasExpired())
            return std::nullopt;
        OVERLAPPED ov{};
        ov.hEvent = event.get();
        ResetEvent(event.get());
        const BOOL done = ReadFile(file, chunk, sizeof chunk, nullptr, &ov);
        const qint64 got = finishOverlapped(file, ov, done, stop, DWORD(qMax<qint64>(1, deadline.remainingTime())));
        if (got <= 0)
            return std::nullopt;
        line.append(chunk, qsizetype(got));
    }
    return line.left(line.indexOf('\n') + 1);
}

bool writeAll(HANDLE file, const QByteArray &bytes, int timeoutMs)
{
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    const BOOL done = WriteFile(file, bytes.constData(), DWORD(bytes.size()), nullptr, &ov);
    return finishOverlapped(file, ov, done, nullptr, DWORD(timeoutMs)) == bytes.size();
}

class PipeInstanceChannel final : public InstanceChannel
{
public:
    explicit PipeInstanceChannel(QString name)
        : pipeName(std::move(name).toStdWString())
    {
    }

    ~PipeInstanceChannel() override
    {
        if (server.joinable()) {
            SetEvent(stop.get());
            server.join();
        }
    }

    Claim claim() override
    {
        if (pipe.valid())
            return Claim::Owned;
        // Only this user may connect; nobody else can create a pipe of this name first either,
        // as it carries the user's SID.
        SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
        const std::wstring sddl = L"D:P(A;;GA;;;" + currentUserSid().toStdWString() + L")";
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                  &security.lpSecurityDescriptor, nullptr))
            return Claim::Unusable;
        pipe.reset(CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                                    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                    4096, 4096, 0, &security));
        const DWORD reason = GetLastError();
        LocalFree(security.lpSecurityDescriptor);
        if (!pipe.valid()) {
            pipe.reset();
            return reason == ERROR_ACCESS_DENIED || reason == ERROR_PIPE_BUSY ? Claim::HeldByAnother : Claim::Unusable;
        }
        stop.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        server = std::thread([this] { serve(); });
        return Claim::Owned;
    }

    Holder holder() override
    {
        // Asks whether the pipe exists without connecting to it (a connection would be served).
        if (WaitNamedPipeW(pipeName.c_str(), 1))
            return Holder::Another;
        const DWORD reason = GetLastError();
        if (reason == ERROR_FILE_NOT_FOUND)
            return Holder::Nobody;
        return reason == ERROR_SEM_TIMEOUT ? Holder::Another : Holder::Unknown;
    }

    Delivery forward(const AppAction &action, QString *error) override
    {
        const QDeadlineTimer patience(kConnectPatienceMs);
        Handle peer;
        for (;;) {
            peer.reset(CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED, nullptr));
            if (peer.valid())
                break;
            const DWORD reason = GetLastError();
            peer.reset();
            if (reason == ERROR_FILE_NOT_FOUND)
                return Delivery::NoOwner;
            if (reason != ERROR_PIPE_BUSY || patience.hasExpired()) {
                *error = QStringLiteral("正在运行的青笺没有应答：%1").arg(qt_error_string(int(reason)));
                return Delivery::Failed;
            }
            // It serves another start; the pipe is ours to wait for.
            if (!WaitNamedPipeW(pipeName.c_str(), 500))
                QThread::msleep(20);
        }

        const std::optional<QByteArray> answer =
            writeAll(peer.get(), encodeInstanceRequest(action), kForwardTimeoutMs)
                ? readLine(peer.get(), nullptr, kMaxInstanceRequestBytes, kForwardTimeoutMs)
                : std::nullopt;
        if (!answer) {
            *error = QStringLiteral("正在运行的青笺没有应答");
            return Delivery::Failed;
        }
        const QString text = QString::fromUtf8(*answer).trimmed();
        if (text == QLatin1String("ok"))
            return Delivery::Delivered;
        *error = QStringLiteral("正在运行的青笺没有接受动作：%1").arg(text);
        return Delivery::Failed;
    }

private:
    // The server thread: one start at a time on the one pipe instance, which never closes while
    // this process is the running instance.
    void serve()
    {
        Handle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        for (;;) {
            OVERLAPPED ov{};
            ov.hEvent = connected.get();
            ResetEvent(connected.get());
            const DWORD result = ConnectNamedPipe(pipe.get(), &ov) ? ERROR_PIPE_CONNECTED : GetLastError();
            bool ready = result == ERROR_PIPE_CONNECTED;
            if (result == ERROR_IO_PENDING)
                ready = finishOverlapped(pipe.get(), ov, FALSE, stop.get(), INFINITE) >= 0;
            if (WaitForSingleObject(stop.get(), 0) == WAIT_OBJECT_0)
                return;
            if (ready) {
                answer();
                FlushFileBuffers(pipe.get());
            } else if (result != ERROR_IO_PENDING && WaitForSingleObject(stop.get(), 50) == WAIT_OBJECT_0) {
                return; // a start that came and went before it was served; no busy loop on errors
            }
            DisconnectNamedPipe(pipe.get());
        }
    }

    void answer()
    {
        const std::optional<QByteArray> line = readLine(pipe.get(), stop.get(), kMaxInstanceRequestBytes, kRequestWaitMs);
        if (!line)
            return;
        QString error;
        const std::optional<AppAction> action = decodeInstanceRequest(*line, &error);
        // The answer leaves before the action runs: --quit ends this process.
        writeAll(pipe.get(), action ? QByteArray("ok\n") : error.toUtf8() + '\n', kRequestWaitMs);
        if (action)
            QMetaObject::invokeMethod(this, [this, action = *action] { emit actionReceived(action); }, Qt::QueuedConnection);
    }

    const std::wstring pipeName;
    Handle pipe;
    Handle stop;
    std::thread server;
};

} // namespace

QString instancePipeName()
{
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return QStringLiteral("\\\\.\\pipe\\%1-%2-%3").arg(appId(), currentUserSid()).arg(session);
}

std::unique_ptr<InstanceChannel> createPipeInstanceChannel(const QString &name)
{
    const QString pipe = name.isEmpty() ? instancePipeName() : name;
    if (currentUserSid().isEmpty())
        return nullptr;
    return std::make_unique<PipeInstanceChannel>(pipe);
}

} // namespace pelorin::platform
