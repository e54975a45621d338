// Account and session routes: sign-in, registration, token renewal and sign-out, e-mail verification
// and password reset.
#include "server/http/service_p.h"

#include <algorithm>

namespace tarven::server {

namespace {

// The form of an address used to find its account: the same mailbox in any letter case is one account.
std::string emailKey(const std::string& email) {
    std::string key = email;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). For example, "é" is the two
// bytes C3 A9; only C3 is counted, so it counts as one character.
std::size_t codePoints(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

// The minimum is in characters and the maximum in bytes. A password of 1024 two-byte characters
// (2048 bytes) passes the first test and is refused by the second.
void checkPassword(const std::string& password, std::size_t minLength) {
    if (codePoints(password) < minLength)
        throw HttpError{400, "Password must be at least " + std::to_string(minLength) + " characters"};
    if (password.size() > 1024)
        throw HttpError{400, "Password must be at most 1024 bytes"};
}

// One text serves both an unknown address and a wrong password, so the answer does not tell
// whether an account exists.
const char* const invalidCredentials = "Invalid e-mail or password";

// Builds a standalone page with its style inline. The Content-Security-Policy set in verifyEmail
// allows inline style and nothing else, which is all this page needs.
std::string htmlPage(const std::string& title, const std::string& text) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" +
           title +
           " - Tarven Hours</title><style>"
           "body{background:#1A232E;color:#E8E8E8;font-family:sans-serif;display:flex;"
           "align-items:center;justify-content:center;min-height:100vh;margin:0}"
           "main{background:#252F3D;border:1px solid #C5A059;border-radius:12px;padding:32px "
           "40px;max-width:28em}"
           "h1{color:#C5A059;font-size:1.4em;margin-top:0}"
           "</style></head><body><main><h1>" +
           title + "</h1><p>" + text + "</p></main></body></html>\n";
}

} // namespace

// The link points at this server's verify-email route and carries the raw token; callers store
// only its SHA-256. The lifetime is shown in whole hours by integer division: 86400 seconds reads
// "24 hours", 5400 reads "1 hours".
mail::Message Service::Impl::verificationMail(const std::string& email, const std::string& token) const {
    const std::string link = publicBase() + "/api/auth/verify-email?token=" + token;
    mail::Message message;
    message.to = email;
    message.subject = "Confirm your e-mail address for Tarven Hours";
    message.kind = "verification";
    message.body =
        "Hello,\n\nplease confirm the e-mail address of your Tarven Hours account by opening this link:\n\n" +
        link + "\n\nThe link works once and expires in " +
        std::to_string(config.verificationTtlSeconds / 3600) +
        " hours. If you did not create an account, you can ignore this message.\n";
    return message;
}

// Unlike the verification link, this one uses the application's own URL scheme rather than the
// server's address. Minutes are clamped to at least one: 1800 seconds reads "30 minutes", 45
// seconds reads "1 minutes".
mail::Message Service::Impl::resetMail(const std::string& email, const std::string& token) const {
    mail::Message message;
    message.to = email;
    message.subject = "Reset your Tarven Hours password";
    message.kind = "password-reset";
    message.body =
        "Hello,\n\nsomeone asked to reset the password of your Tarven Hours account. To choose a new "
        "password, open this link on the computer where Tarven Hours is installed:\n\n"
        "tarvenhours://reset-password?token=" +
        token + "\n\nThe link works once and expires in " +
        std::to_string(std::max<std::int64_t>(1, config.resetTokenTtlSeconds / 60)) +
        " minutes. Setting a new password signs out every device. If you did not ask for this, "
        "you can ignore this message; your password stays as it is.\n";
    return message;
}

// Looks the account up by its key and verifies the password. On success it clears this client's
// failure counter for the account, upgrades the stored hash when the hasher asks for it, and
// answers with a new session.
void Service::Impl::login(const httplib::Request& req, httplib::Response& res) {
    Json body = objectBody(req);
    const std::string email = requireText(body, "email");
    const std::string password = requireText(body, "password");
    const std::string key = emailKey(email);

    // Counted before the (slow) password check, so parallel attempts cannot slip past the limit. The
    // account's counter is per client address and backs off: a stranger locks only themselves out.
    limitAttempt("login", req, key, true);

    const store::Millis now = nowMillis();
    maybePurge(now);
    // A password over 1024 bytes skips the lookup as if no account existed. It still goes through
    // burnVerification, so overlong input costs about the same time and gets the same 401.
    std::optional<store::User> user = password.size() <= 1024 ? db->findUserByEmailKey(key) : std::nullopt;
    bool valid = false;
    if (user)
        valid = hasher.verify(user->passwordHash, password);
    else
        hasher.burnVerification(password); // same time as a wrong password
    if (!valid)
        throw HttpError{401, invalidCredentials};
    // Only the counter for this account from this client address is cleared; other attempt
    // counters stay as they are.
    db->clearAttempts("login:account:" + key + ":" + clientAddress(req));
    // Done only after a successful check, while the plain password is at hand. The session is
    // issued whether or not a new hash was stored.
    if (hasher.needsRehash(user->passwordHash))
        db->setPasswordHash(user->id, hasher.hash(password));
    sendJson(res, 200, issueSession(*user, now).dump());
}

// The address form and password length are checked before the attempt limit, so malformed requests
// are refused without being counted.
void Service::Impl::registerAccount(const httplib::Request& req, httplib::Response& res) {
    Json body = objectBody(req);
    const std::string email = requireText(body, "email");
    const std::string password = requireText(body, "password");
    if (!mail::isValidEmailAddress(email))
        throw HttpError{400, "Enter a valid e-mail address"};
    checkPassword(password, config.minPasswordLength);
    const std::string key = emailKey(email);
    limitAttempt("register", req, key);

    // Hashing and token creation happen before any store write. createAccount then stores the
    // account, its verification token and its first session in one call.
    const std::string hash = hasher.hash(password);
    const store::Millis now = nowMillis();
    const std::string verification = auth::randomToken();
    const std::string access = auth::randomToken();
    const std::string refreshToken = auth::randomToken();
    // The mail is on disk before the account is committed: a full disk refuses the whole registration.
    mail::PendingMail mail = outbox->prepare(verificationMail(email, verification));
    // Each token is stored only as its SHA-256, with an expiry in milliseconds (seconds × 1000).
    // The raw tokens go only into the mail and the answer.
    store::NewAccount account{email,
                              key,
                              hash,
                              {auth::sha256Hex(verification), now + config.verificationTtlSeconds * 1000},
                              {auth::sha256Hex(access), now + config.accessTokenTtlSeconds * 1000},
                              {auth::sha256Hex(refreshToken), now + config.refreshTokenTtlSeconds * 1000}};
    // An empty result means the e-mail key is already taken; the same address in another letter
    // case counts as the same account.
    std::optional<store::User> user = db->createAccount(account, now);
    if (!user)
        throw HttpError{409, "An account with this e-mail address already exists"};
    // A failed publish is only logged and does not undo the account. A new link can still be asked
    // for through resendVerification.
    try {
        mail.publish();
    } catch (const std::exception& e) {
        logLine(std::string("error: verification mail: ") + e.what());
    }
    // Answers 201 with the access and refresh tokens, so a new account is signed in at once.
    sendJson(res, 201, sessionJson(*user, access, refreshToken).dump());
}

void Service::Impl::refresh(const httplib::Request& req, httplib::Response& res) {
    Json body = objectBody(req);
    const std::string token = requireText(body, "refreshToken");
    // Empty or overlong tokens get the generic expired answer without touching the store.
    if (token.empty() || token.size() > 512)
        throw HttpError{401, "Session expired; please sign in again"};
    const store::Millis now = nowMillis();
    maybePurge(now);
    std::string access = auth::randomToken();
    std::string next = auth::randomToken();
    // The new pair is kept with the exchanged token, sealed with that token: a replay within the grace
    // (two requests of one client renewing at once) gets the same pair, and only a holder of the old
    // token can read it.
    const std::string sealed = auth::sealWithSecret(token, access + "\n" + next);
    // The store looks the presented token up by its hash and decides the outcome. The grace period
    // is passed in milliseconds.
    store::RotateResult result = db->rotateRefreshToken(
        auth::sha256Hex(token), {auth::sha256Hex(access), now + config.accessTokenTtlSeconds * 1000},
        {auth::sha256Hex(next), now + config.refreshTokenTtlSeconds * 1000}, sealed, now,
        config.refreshReuseGraceSeconds * 1000);
    using Status = store::RotateResult::Status;
    switch (result.status) {
    case Status::Replayed: {
        // A replay opens the pair sealed at the first rotation, using the token just presented. If
        // it cannot be opened or holds no newline, control breaks out to the generic 401 at the
        // end.
        std::optional<std::string> pair = auth::openWithSecret(token, result.sealedSuccessor);
        auto cut = pair ? pair->find('\n') : std::string::npos;
        if (cut == std::string::npos)
            break;
        access = pair->substr(0, cut);
        next = pair->substr(cut + 1);
        // Falls into the Rotated case, so a replay within the grace and the first rotation answer
        // identically.
        [[fallthrough]];
    }
    case Status::Rotated:
        sendJson(res, 200, sessionJson(*result.user, access, next).dump());
        return;
    // The store has already revoked the session, so the client must sign in again.
    case Status::Reused:
        logLine("security: a refresh token was used twice; its session was revoked");
        throw HttpError{
            401, "This session was ended because its refresh token was used twice; please sign in again"};
    case Status::Revoked:
        throw HttpError{401, "This session has ended; please sign in again"};
    // Expired and unknown tokens share the generic answer, so the response does not tell them
    // apart.
    case Status::Expired:
    case Status::Unknown:
        break;
    }
    throw HttpError{401, "Session expired; please sign in again"};
}

// Always answers 204. A missing or null token revokes nothing, and an unknown token is passed to
// the store by its hash like any other; only a value of the wrong type is refused.
void Service::Impl::logout(const httplib::Request& req, httplib::Response& res) {
    Json body = objectBody(req);
    auto it = body.find("refreshToken");
    if (it != body.end() && !it->is_null() && !it->is_string())
        throw HttpError{400, "\"refreshToken\" must be a text or null"};
    if (it != body.end() && it->is_string())
        db->revokeSessionOfRefreshToken(auth::sha256Hex(it->get_ref<const std::string&>()), nowMillis());
    res.status = 204;
}

void Service::Impl::me(const httplib::Request& req, httplib::Response& res) {
    sendJson(res, 200, userJson(requireUser(req)).dump());
}

void Service::Impl::resendVerification(const httplib::Request& req, httplib::Response& res) {
    Json body = objectBody(req);
    const std::string email = requireText(body, "email");
    if (!mail::isValidEmailAddress(email))
        throw HttpError{400, "Enter a valid e-mail address"};
    const std::string key = emailKey(email);
    // Counted before the account lookup, so unknown addresses use up attempts just like known
    // ones.
    limitAttempt("resend", req, key);
    // Mails per mailbox are limited too, from every address together; over that limit nothing is sent,
    // with the same answer, so the limit tells nothing about the account.
    const bool mayMail = withinLimit("resend:mailbox:" + key, config.rateLimitPerAccount);
    // The token and message are built on every path, so the probe can be sized from the same body
    // a real mail would have.
    const std::string token = auth::randomToken();
    mail::Message message = verificationMail(email, token);
    std::optional<store::User> user = db->findUserByEmailKey(key);
    // Verified accounts, unknown addresses and mailboxes over their limit all take the probe path.
    if (user && !user->emailVerifiedAt && mayMail) {
        // Sent to the address as stored for the account, not as typed in this request.
        message.to = user->email;
        // The mail is prepared before the token is stored and published after it, so a failure in
        // prepare leaves no token in the store.
        mail::PendingMail mail = outbox->prepare(message);
        const store::Millis now = nowMillis();
        db->createEmailToken(user->id, store::EmailTokenPurpose::Verification,
                             {auth::sha256Hex(token), now + config.verificationTtlSeconds * 1000}, now);
        mail.publish();
    } else {
        outbox->probe(message.body.size() + 512); // fails, and takes about as long, as a real mail
    }
    // The same answer whether or not the address has an account.
    Json j;
    j["message"] = "If an unverified account uses this address, a new confirmation link is on its way.";
    sendJson(res, 200, j.dump());
}

void Service::Impl::requestPasswordReset(const httplib::Request& req, httplib::Response& res) {
    Json body = objectBody(req);
    const std::string email = requireText(body, "email");
    // "product" is only type-checked; its value is not used anywhere below.
    if (auto it = body.find("product"); it != body.end() && !it->is_null() && !it->is_string())
        throw HttpError{400, "\"product\" must be a text or null"};
    if (!mail::isValidEmailAddress(email))
        throw HttpError{400, "Enter a valid e-mail address"};
    const std::string key = emailKey(email);
    limitAttempt("reset", req, key);
    const bool mayMail = withinLimit("reset:mailbox:" + key, config.rateLimitPerAccount);
    // "redirectBase" is not honoured: the link always opens the application, never an address chosen
    // by whoever asked for the mail.
    const std::string token = auth::randomToken();
    mail::Message message = resetMail(email, token);
    std::optional<store::User> user = db->findUserByEmailKey(key);
    // Unlike resending a verification, this also mails accounts whose address is not yet verified.
    if (user && mayMail) {
        message.to = user->email;
        mail::PendingMail mail = outbox->prepare(message);
        const store::Millis now = nowMillis();
        db->createEmailToken(user->id, store::EmailTokenPurpose::PasswordReset,
                             {auth::sha256Hex(token), now + config.resetTokenTtlSeconds * 1000}, now);
        mail.publish();
    } else {
        // A full disk must answer alike for an unknown address.
        outbox->probe(message.body.size() + 512);
    }
    Json j;
    j["message"] = "If an account uses this address, a password reset link is on its way.";
    sendJson(res, 200, j.dump());
}

void Service::Impl::confirmPasswordReset(const httplib::Request& req, httplib::Response& res) {
    Json body = objectBody(req);
    const std::string token = requireText(body, "token");
    const std::string password = requireText(body, "newPassword");
    // Counted with no account key, before the password length is checked.
    limitAttempt("reset-confirm", req, std::nullopt);
    checkPassword(password, config.minPasswordLength);
    const std::string tokenHash = auth::sha256Hex(token);
    const char* const invalid =
        "This password reset link is invalid, used or expired; please ask for a new one";
    // Check the token before the (deliberately slow) hashing, then use it up in one transaction.
    if (!db->peekEmailToken(store::EmailTokenPurpose::PasswordReset, tokenHash, nowMillis()))
        throw HttpError{400, invalid};
    const std::string hash = hasher.hash(password);
    // Two requests with the same token can both pass the peek. Consuming decides between them, and
    // the loser gets the same 400.
    if (!db->consumeResetToken(tokenHash, hash, nowMillis()))
        throw HttpError{400, invalid};
    Json j;
    j["message"] = "Password updated; please sign in with the new password.";
    sendJson(res, 200, j.dump());
}

void Service::Impl::verifyEmail(const httplib::Request& req, httplib::Response& res) {
    // The page needs only inline style, so the policy forbids everything else. no-referrer keeps
    // the token in this page's address from being sent on as a referrer.
    res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
    res.set_header("Referrer-Policy", "no-referrer");
    const std::string token = req.get_param_value("token");
    std::optional<std::string> userId;
    // A token that is empty or over 512 bytes skips the store and gets the invalid page.
    if (!token.empty() && token.size() <= 512)
        userId = db->consumeVerificationToken(auth::sha256Hex(token), nowMillis());
    if (!userId) {
        res.status = 400;
        res.set_content(htmlPage("Link not valid",
                                 "This confirmation link is invalid, was already used or has expired. "
                                 "Ask Tarven Hours to send a new one."),
                        "text/html; charset=utf-8");
        return;
    }
    res.status = 200;
    res.set_content(
        htmlPage("E-mail address confirmed",
                 "Thank you. Your e-mail address is confirmed; go back to Tarven Hours to continue."),
        "text/html; charset=utf-8");
}

} // namespace tarven::server
