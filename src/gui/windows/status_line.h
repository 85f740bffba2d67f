#pragma once
// The main window's status line, in its bottom bar beside the version: where the mouse stands
// (connected with its sensor, not found, or found but out of reach) on the left, and where the
// settings shown stand (not applied yet, applied at a time, or an apply that failed) on the
// right. A mouse that is out of reach makes the left part a link to what to do about it.
#include <QString>
#include <QWidget>
#include <functional>

namespace velmar {

class StatusLine : public QWidget {
  public:
    enum class Device { Absent, Connected, Denied };
    enum class Settings { Unchanged, Unapplied, Applied, Failed };

    explicit StatusLine(QWidget* parent = nullptr);

    // The texts come from the caller (the text table, with the sensor and time filled in).
    void SetDevice(Device state, const QString& text, const QString& help = {});
    void SetSettings(Settings state, const QString& text);
    // Runs when the user clicks the device part while the mouse is out of reach.
    void OnHelp(std::function<void()> help) { help_ = std::move(help); }

    Device DeviceState() const { return device_; }
    Settings SettingsState() const { return settings_; }
    const QString& DeviceText() const { return deviceText_; }
    const QString& SettingsText() const { return settingsText_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    QRect DevicePart() const;
    void Changed();

    Device device_ = Device::Absent;
    Settings settings_ = Settings::Unchanged;
    QString deviceText_, settingsText_, help_text_;
    std::function<void()> help_;
};

}  // namespace velmar
