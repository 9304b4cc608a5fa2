#pragma once

#include <QString>

class ProfileFile;

// Fetches address into the file; false on any failure, an HTTP error status included. The
// window goes on painting meanwhile but takes no input: the user waits for the check.
bool UrlToFile(const QString& address, const QString& filePath);

// One update check: the server's update-info file against the installed version.
class UpdateCheck {
  public:
    enum Result { FetchFailed = 0, SameVersion = 1, OtherVersion = 2 };

    static constexpr int kTimeoutMs = 30000;

    // baseAddress: "http://" + vendor host + "/".
    UpdateCheck(QString programFolder, const ProfileFile& settings, QString baseAddress);

    // A version text that is not a number raises the conversion error, after the local copy
    // of the update-info file is gone.
    int Novrel() const;

  private:
    QString programFolder_;
    const ProfileFile& settings_;
    QString baseAddress_;
};
