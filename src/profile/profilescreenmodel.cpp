/*
 * Backs the Profile screen. It holds the editable profile fields, loads them from the service's
 * profile record when the component completes, and saves them back as one update. The display
 * settings are not held here: they are read from and written through the ProfileController, whose
 * changed signal refreshes the currency choices. The model starts busy and stays busy when nobody
 * is signed in. Logout and the support dialog go through the AuthController.
 */
#include "profile/profilescreenmodel.h"

#include "profile/contactdialogs.h"

#include <QLoggingCategory>
#include <QQuickItem>

Q_LOGGING_CATEGORY(lcProfileScreen, "tarven.profile.screen")

namespace {

// Record keys of the fields, in the order of ProfileScreenModel::Field.
constexpr const char* fieldKeys[ProfileScreenModel::fieldCount] = {
    "first_name", "lastname", "second_lastname", "social_sec", "company",
    "address",    "phone",    "website",         "email"};

// The members of a stored address that this screen does not show.
constexpr const char* hiddenAddressKeys[] = {"postal", "city", "country"};

// The value of `key` when the record holds a text there, none when it is missing or null; any other
// type is a failure of the record.
std::optional<QString> textMember(const Json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw FormatError(std::string(key) + " is not a text");
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

ProfileScreenModel::ProfileScreenModel(QObject* parent)
    : ScreenModel(parent), m_currencyChoices(listedCurrencies()) {
    // Busy until the first load has run, so the screen shows progress before any field is known.
    setBusy(true);
}

void ProfileScreenModel::setAuth(AuthController* auth) {
    if (m_auth == auth)
        return;
    m_auth = auth;
    emit controllersChanged();
}

void ProfileScreenModel::setProfile(ProfileController* profile) {
    if (m_profile == profile)
        return;
    if (m_profile)
        disconnect(m_profile, nullptr, this, nullptr);
    m_profile = profile;
    if (m_profile)
        connect(m_profile, &ProfileController::changed, this, &ProfileScreenModel::onSettingsChanged);
    emit controllersChanged();
    // Brings the choices and settings in line with the new controller, or back to the defaults
    // when there is none.
    onSettingsChanged();
}

void ProfileScreenModel::onSettingsChanged() {
    QStringList choices = listedCurrencies();
    // A stored symbol that is not listed is appended so that the picker can still show it; for
    // example "zł" gives the seven listed symbols with "zł" at index 7.
    if (m_profile && !choices.contains(m_profile->currencySymbol()))
        choices << m_profile->currencySymbol();
    if (choices != m_currencyChoices) {
        m_currencyChoices = choices;
        emit currencyChoicesChanged();
    }
    emit settingsChanged();
}

ApiClient* ProfileScreenModel::api() const {
    return m_profile ? &m_profile->api() : nullptr;
}

void ProfileScreenModel::setField(Field f, const QString& text) {
    if (m_fields[f] == text)
        return;
    m_fields[f] = text;
    emit fieldsChanged();
}

void ProfileScreenModel::componentComplete() {
    _loadProfile();
}

// ---- display settings ----------------------------------------------------------------------------

const QStringList& ProfileScreenModel::listedCurrencies() {
    static const QStringList symbols = {QStringLiteral("€"), QStringLiteral("$"),   QStringLiteral("£"),
                                        QStringLiteral("¥"), QStringLiteral("CHF"), QStringLiteral("kr"),
                                        QStringLiteral("R$")};
    return symbols;
}

QStringList ProfileScreenModel::currencyChoices() const {
    return m_currencyChoices;
}

int ProfileScreenModel::currencyIndex() const {
    // The index is into the extended choices, so a symbol appended for display still finds its
    // place.
    return m_profile ? static_cast<int>(m_currencyChoices.indexOf(m_profile->currencySymbol())) : 0;
}

bool ProfileScreenModel::is24h() const {
    return m_profile ? m_profile->is24h() : true;
}

void ProfileScreenModel::chooseCurrency(int index) {
    // Only listed symbols can be chosen: the index of an appended symbol is 7 or more and is
    // refused, so picking it again changes nothing.
    if (!m_profile || index < 0 || index >= listedCurrencies().size())
        return;
    m_profile->updateSettings(listedCurrencies().at(index), m_profile->is24h());
}

void ProfileScreenModel::setClockFormat(bool is24h) {
    if (!m_profile)
        return;
    m_profile->updateSettings(m_profile->currencySymbol(), is24h);
}

// ---- actions -------------------------------------------------------------------------------------

void ProfileScreenModel::saveProfile() {
    _saveProfile();
}

void ProfileScreenModel::logout() {
    if (m_auth)
        m_auth->logout();
}

void ProfileScreenModel::contactSupport(QObject* context) {
    if (m_auth && api())
        TarvenDialogs::showContact(context, *api(), m_auth->user());
}

// ---- load and save -------------------------------------------------------------------------------

QString ProfileScreenModel::_addressToString(const Json* address) {
    // Accepts null, plain text or an object. For an object only the street is shown, and a street
    // that is neither text nor null shows as its JSON text; for example 12 shows as "12".
    if (!address || address->is_null())
        return {};
    if (address->is_string())
        return QString::fromStdString(address->get<std::string>());
    if (address->is_object()) {
        const auto street = address->find("street");
        if (street == address->end() || street->is_null())
            return {};
        if (street->is_string())
            return QString::fromStdString(street->get<std::string>());
        return QString::fromStdString(street->dump());
    }
    return {};
}

QCoro::Task<> ProfileScreenModel::_loadProfile() {
    ApiClient* client = api();
    if (!client || !client->hasAccessToken())
        co_return; // nobody signed in: the progress indicator stays
    QPointer<ProfileScreenModel> self(this);
    // Read before the await, so the fallback belongs to the user who was signed in when the load
    // began.
    const std::optional<QString> userEmail = m_auth ? m_auth->userEmail() : std::nullopt;
    try {
        const std::optional<Json> record = co_await client->getProfile();
        if (!self)
            co_return;
        // Without a record only the e-mail field is filled, from the signed-in user.
        if (!record) {
            setField(Email, userEmail.value_or(QString()));
        } else {
            const auto address = record->find("address");
            // The address is kept only when it is an object, so that saveBody can send back its
            // postal code, city and country.
            if (address != record->end() && address->is_object())
                m_loadedAddress = *address;
            // Field by field in order: a value of the wrong type stops here, and the fields read so
            // far keep their texts.
            for (int f = 0; f < fieldCount; ++f) {
                QString text;
                if (f == Address) {
                    text = _addressToString(address == record->end() ? nullptr : &*address);
                } else if (f == Email) {
                    // The record's e-mail comes first; the account's e-mail fills in when the
                    // record has none or null.
                    text = textMember(*record, fieldKeys[f]).value_or(userEmail.value_or(QString()));
                } else {
                    text = textMember(*record, fieldKeys[f]).value_or(QString());
                }
                setField(static_cast<Field>(f), text);
            }
        }
    } catch (...) {
        if (!self)
            co_return;
        // The failure is only logged, not shown, and the busy state still ends below.
        logFailure(lcProfileScreen(), QStringLiteral("Profile load error: "), std::current_exception());
    }
    setBusy(false);
}

Json ProfileScreenModel::saveBody(const std::array<QString, fieldCount>& fields,
                                  const std::optional<Json>& loadedAddress) {
    Json body = Json::object();
    for (int f = 0; f < fieldCount; ++f) {
        if (f != Address) {
            // Every field is sent, empty ones as empty texts, so a field the user cleared is
            // cleared on the service too.
            body[fieldKeys[f]] = fields[f].toStdString();
            continue;
        }
        // The typed text is the street as a whole. Postal code, city and country are not on this
        // screen; writing them empty would erase an address entered elsewhere, so the stored ones are
        // sent back as they were read.
        Json address = Json::object();
        address["street"] = fields[f].toStdString();
        for (const char* key : hiddenAddressKeys) {
            // Without a loaded value the key is sent as an empty text; for example, with no loaded
            // address the body holds the street plus postal, city and country, each "".
            Json kept = "";
            if (loadedAddress) {
                const auto it = loadedAddress->find(key);
                if (it != loadedAddress->end() && !it->is_null())
                    kept = *it;
            }
            address[key] = std::move(kept);
        }
        body["address"] = std::move(address);
    }
    return body;
}

QCoro::Task<> ProfileScreenModel::_saveProfile() {
    ApiClient* client = api();
    if (!client || !client->hasAccessToken())
        co_return;
    QPointer<ProfileScreenModel> self(this);
    auto guard = busyGuard();
    // The body is built before the await, so edits made during the request are not part of this
    // save.
    Json body = saveBody(m_fields, m_loadedAddress);
    try {
        co_await client->updateProfile(std::move(body));
        // The screen may be gone by the time the service answers, and then nothing is shown.
        if (self)
            _show(QStringLiteral("Profile Saved!"), MessageBar::Kind::Success);
    } catch (...) {
        if (self)
            _showFailure(QStringLiteral("Error saving profile: "), std::current_exception());
    }
}
