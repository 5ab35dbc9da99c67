#pragma once

#include "observable.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The site settings as last saved in this run, and whether the camera panel shows a
// still snapshot instead of the video.
class ConfigProvider : public Observable
{
    Q_OBJECT
public:
    using Entries = QList<QPair<QString, QString>>;

    ConfigProvider();

    // "ip", "username", "password", "port", "portRelay", in this order.
    const Entries &config() const { return m_config; }
    QString configValue(const QString &key) const;
    bool showImageZoom() const { return m_showImageZoom; }
    const std::optional<QImage> &pathImage() const { return m_pathImage; }

    // Saves the settings: password to the credential store, the rest to config.json.
    // Throws SiteConfigError; the steps after a failing one are not carried out.
    QCoro::Task<void> setObjConfig(QString ip, QString username, QString password, QString port,
                                   QString portRelay);
    void setShowImageZoom(bool show);
    void setPathImage(std::optional<QImage> image);
    // The camera gave no snapshot: the panel says so for a while.
    void reportSnapshotFailure(const QString &why) { emit snapshotFailed(why); }

signals:
    void snapshotFailed(const QString &why);

private:
    Entries m_config;
    bool m_showImageZoom = false;
    std::optional<QImage> m_pathImage;
};
