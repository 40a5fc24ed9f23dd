#include "automation/notify_sound.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

void Play_Notify_Sound() {
    const QString file = QStringLiteral("notify.wav");
    if (!QFileInfo(file).isFile()) return;
    for (const char* player : {"aplay", "paplay", "pw-play"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(player));
        if (path.isEmpty()) continue;
        QProcess::startDetached(path, {QFileInfo(file).absoluteFilePath()});
        return;
    }
}
