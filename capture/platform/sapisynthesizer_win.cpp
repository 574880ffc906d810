// The Windows voice: one SAPI 5 voice object for the process, used on the GUI thread.

#include "capture/platform/speechsynthesizer.h"

#include <windows.h>
#include <mmsystem.h>
#include <sapi.h>

namespace pelorin {

namespace {

// SPF_ASYNC | SPF_PURGEBEFORESPEAK | SPF_IS_NOT_XML: returns at once, cuts off what is still
// being spoken, and reads angle brackets as text.
constexpr DWORD kSpeakFlags = 19;

class SapiSynthesizer : public SpeechSynthesizer
{
public:
    explicit SapiSynthesizer(ISpVoice *voice)
        : voice(voice)
    {
    }
    ~SapiSynthesizer() override { voice->Release(); }

    bool say(const QString &text, QString *error) override
    {
        // Without an output device SAPI accepts the text and plays it nowhere.
        if (waveOutGetNumDevs() == 0) {
            if (error)
                *error = QStringLiteral("朗读失败：没有可用的声音输出设备");
            return false;
        }
        const std::wstring wide = text.toStdWString();
        if (FAILED(voice->Speak(wide.c_str(), kSpeakFlags, nullptr))) {
            if (error)
                *error = QStringLiteral("朗读失败");
            return false;
        }
        return true;
    }

private:
    ISpVoice *voice;
};

} // namespace

std::unique_ptr<SpeechSynthesizer> createSystemSynthesizer()
{
    // Qt has made the GUI thread a single-threaded apartment already; this only counts it.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ISpVoice *voice = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SpVoice, nullptr, CLSCTX_ALL, IID_ISpVoice, reinterpret_cast<void **>(&voice)))
        || !voice)
        return nullptr;
    // A voice object without any installed voice would accept every text and say nothing.
    ISpObjectToken *token = nullptr;
    if (FAILED(voice->GetVoice(&token)) || !token) {
        voice->Release();
        return nullptr;
    }
    token->Release();
    return std::make_unique<SapiSynthesizer>(voice);
}

QString systemSynthesizerUnavailableText()
{
    return QStringLiteral("无法初始化 Windows 语音引擎（SAPI）");
}

} // namespace pelorin
