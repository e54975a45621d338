#pragma once

#include "api/apiclient.h"
#include "auth/authcontroller.h"
#include "profile/profilecontroller.h"
#include "ui/screenmodel.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>

// View model of the Profile tab: the nine profile fields read from the service when the screen is
// created and sent back on "SAVE PROFILE", the two display settings of ProfileController, sign-out and
// the contact dialog. Created by the screen and gone with it, so outcomes that arrive later are dropped.
//
// `busy` is the screen's loading flag: it starts set, so the form appears only once the record has
// been read, and it is set again while a save is under way.
class ProfileScreenModel : public ScreenModel, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(AuthController* auth READ auth WRITE setAuth NOTIFY controllersChanged)
    Q_PROPERTY(ProfileController* profile READ profile WRITE setProfile NOTIFY controllersChanged)

    Q_PROPERTY(QString firstName READ firstName WRITE setFirstName NOTIFY fieldsChanged)
    Q_PROPERTY(QString lastname READ lastname WRITE setLastname NOTIFY fieldsChanged)
    Q_PROPERTY(QString secondLastname READ secondLastname WRITE setSecondLastname NOTIFY fieldsChanged)
    Q_PROPERTY(QString socialSec READ socialSec WRITE setSocialSec NOTIFY fieldsChanged)
    Q_PROPERTY(QString company READ company WRITE setCompany NOTIFY fieldsChanged)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY fieldsChanged)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY fieldsChanged)
    Q_PROPERTY(QString website READ website WRITE setWebsite NOTIFY fieldsChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY fieldsChanged)

    // The currency drop-down: the seven listed symbols, followed by the current symbol when it is
    // none of them (a record may hold any text), and the index of the current symbol.
    Q_PROPERTY(QStringList currencyChoices READ currencyChoices NOTIFY currencyChoicesChanged)
    Q_PROPERTY(int currencyIndex READ currencyIndex NOTIFY settingsChanged)
    Q_PROPERTY(bool is24h READ is24h NOTIFY settingsChanged)

public:
    // The fields in the order they are filled from the record.
    enum Field { FirstName, Lastname, SecondLastname, SocialSec, Company, Address, Phone, Website, Email };
    static constexpr int fieldCount = 9;

    explicit ProfileScreenModel(QObject* parent = nullptr);

    AuthController* auth() const { return m_auth; }
    void setAuth(AuthController* auth);
    // The display settings; the model reaches the service through its client.
    ProfileController* profile() const { return m_profile; }
    void setProfile(ProfileController* profile);

    QString field(Field f) const { return m_fields[f]; }
    void setField(Field f, const QString& text);

    QString firstName() const { return m_fields[FirstName]; }
    QString lastname() const { return m_fields[Lastname]; }
    QString secondLastname() const { return m_fields[SecondLastname]; }
    QString socialSec() const { return m_fields[SocialSec]; }
    QString company() const { return m_fields[Company]; }
    QString address() const { return m_fields[Address]; }
    QString phone() const { return m_fields[Phone]; }
    QString website() const { return m_fields[Website]; }
    QString email() const { return m_fields[Email]; }
    void setFirstName(const QString& t) { setField(FirstName, t); }
    void setLastname(const QString& t) { setField(Lastname, t); }
    void setSecondLastname(const QString& t) { setField(SecondLastname, t); }
    void setSocialSec(const QString& t) { setField(SocialSec, t); }
    void setCompany(const QString& t) { setField(Company, t); }
    void setAddress(const QString& t) { setField(Address, t); }
    void setPhone(const QString& t) { setField(Phone, t); }
    void setWebsite(const QString& t) { setField(Website, t); }
    void setEmail(const QString& t) { setField(Email, t); }

    static const QStringList& listedCurrencies();
    QStringList currencyChoices() const;
    int currencyIndex() const;
    bool is24h() const;

    // Stores the chosen entry of the currency drop-down with the current clock format. The extra
    // entry that only shows an unlisted current symbol changes nothing.
    Q_INVOKABLE void chooseCurrency(int index);
    // Stores the clock format with the current currency symbol.
    Q_INVOKABLE void setClockFormat(bool is24h);

    Q_INVOKABLE void saveProfile();
    Q_INVOKABLE void logout();
    // Opens the contact-support dialog over the window that holds `context`.
    Q_INVOKABLE void contactSupport(QObject* context);

    // Reads the record into the fields and clears the loading flag (not when nobody is signed in).
    QCoro::Task<> _loadProfile();
    // Sends the fields; reports the outcome in the message bar if the screen still exists.
    QCoro::Task<> _saveProfile();
    // The text of the Address field for the record's `address` value (none, text or object).
    static QString _addressToString(const Json* address);
    // The body of a save: the fields as typed, keys in the service's order. `loadedAddress` is the
    // address object of the record the screen read, whose postal code, city and country are kept.
    static Json saveBody(const std::array<QString, fieldCount>& fields,
                         const std::optional<Json>& loadedAddress);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void controllersChanged();
    void fieldsChanged();
    void settingsChanged();
    // Only when the entries differ, so that the drop-down is not rebuilt on every change.
    void currencyChoicesChanged();

private:
    ApiClient* api() const;
    void onSettingsChanged();

    QPointer<AuthController> m_auth;
    QPointer<ProfileController> m_profile;
    std::array<QString, fieldCount> m_fields;
    QStringList m_currencyChoices;
    // The address object of the record read at creation, if it held one.
    std::optional<Json> m_loadedAddress;
};
