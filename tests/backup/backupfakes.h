#pragma once

#include "platform/filedialogservice.h"
#include "platform/shareservice.h"

#include <QDir>
#include <QList>
#include <QStringList>

#include <optional>

// File dialogs that answer as scripted: save writes into `folder` under the suggested name (like a
// user who accepts the suggestion), or cancels, or fails; open gives `openContent`.
class FakeFileDialogs final : public FileDialogService {
public:
    enum class Save { Accept, Cancel, Fail };
    Save save = Save::Accept;
    QString folder;
    std::optional<QByteArray> openContent;

    int saveCalls = 0;
    int openCalls = 0;
    QString saveTitle;
    QString suggestedName;
    QStringList saveFilters;
    QString savedPath;

    QCoro::Task<std::optional<QString>> saveFile(QString title, QString name, QStringList filters,
                                                 QByteArray bytes) override {
        ++saveCalls;
        saveTitle = title;
        suggestedName = name;
        saveFilters = filters;
        if (save == Save::Cancel)
            co_return std::nullopt;
        if (save == Save::Fail)
            throw FileDialogError("the dialog cannot be shown");
        savedPath = QDir(folder).filePath(name);
        writePrivateFile(savedPath, bytes);
        co_return QString(savedPath); // a copy: g++ 12 moves from a member named in co_return
    }
    QCoro::Task<std::optional<QByteArray>> openFile(QString, QStringList) override {
        ++openCalls;
        co_return std::optional<QByteArray>(openContent);
    }
};

// A share function that records what it was given, or fails.
class FakeShare final : public ShareService {
public:
    bool fail = false;
    QList<SharedFile> shared;

    QCoro::Task<> share(SharedFile file) override {
        if (fail)
            throw ShareError("no share function on this system");
        shared << file;
        co_return;
    }
};
