#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// The projects a dialog offers, read once from the store's list when the dialog opens: each
// project's name in first-seen order, and the tax of the first record of that project.
class KnownProjects {
public:
    using Json = nlohmann::ordered_json;

    KnownProjects() = default;
    explicit KnownProjects(const std::vector<Json>& logs);

    const QStringList& names() const { return m_names; }
    // The tax text of the first record of `project`, in the form it arrived (21 gives "21", 21.0 gives
    // "21.0"); none when the project is unknown or its first record carries no saved_tax.
    std::optional<QString> taxText(const QString& project) const;

    // A record's project_name as text: a string as it is, a number in its written form; none for
    // anything else (such a record offers no project).
    static std::optional<QString> projectText(const Json& log);

private:
    QStringList m_names;
    std::vector<std::optional<QString>> m_taxTexts; // parallel to m_names
};
