#pragma once

#include <QDialog>

class QKeySequenceEdit;
class QLabel;
class QSpinBox;

namespace pelorin {

// The modal editor of the GPU layer count and the three global hotkeys. It explains what the
// GPU detection found in the program folder, saves the settings when accepted and tells the
// window, through its two flags, whether the model must be reloaded or the hotkeys registered
// again.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsDialog(QWidget *parent = nullptr);

    // Set by an accepted run: the stored GPU layer count changed.
    bool gpuLayersChanged() const { return gpuChanged; }
    // Set by an accepted run: at least one stored hotkey changed.
    bool hotkeysWereChanged() const { return hotkeysChanged; }

    // Adds the commands to bind in the desktop's own keyboard settings, each with a copy button:
    // for desktops where the program cannot bind its shortcuts itself (Wayland).
    void showDesktopCommands();
    // How the desktop should start this program: "pelorin" when that name finds it, else its path.
    static QString programCommand();

private Q_SLOTS:
    void onAccept();
    void onApplySuggestedGpu();
    void onOpenAppDir();

private:
    void buildForm();
    QKeySequenceEdit *makeKeyEdit(const char *name, const QKeySequence &shown);
    bool confirmLayersWithoutBackend();
    int gpuLayersToStore(int chosen, int stored) const;

    QSpinBox *gpuSpin = nullptr;
    QKeySequenceEdit *translateKeyEdit = nullptr;
    QKeySequenceEdit *dictKeyEdit = nullptr;
    QKeySequenceEdit *ocrKeyEdit = nullptr;
    QLabel *detectionLabel = nullptr;
    int suggestedLayers = 0;
    bool backendFound = false;
    bool gpuChanged = false;
    bool hotkeysChanged = false;
    // What the spin box showed at construction: while it still shows it, the stored count is
    // kept as it is, even one outside the range the box can show.
    int shownGpuLayers = 0;
};

} // namespace pelorin
