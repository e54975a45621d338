/*
 * Builds the projects a dialog offers in one pass over the store's records. Each distinct project
 * name is kept in first-seen order, together with the tax of the first record that names it, and a
 * tax is looked up by name.
 */
#include "tracking/knownprojects.h"

#include "worklogs/worklog.h"

#include <QSet>

KnownProjects::KnownProjects(const std::vector<Json>& logs) {
    QSet<QString> seen;
    for (const Json& log : logs) {
        const auto name = projectText(log);
        // projectText rejects non-objects, so every record that gets past here can be searched
        // with find().
        if (!name || seen.contains(*name))
            continue;
        seen.insert(*name);
        m_names << *name;
        // Pushed even when empty, so m_taxTexts stays index-for-index with m_names.
        std::optional<QString> tax;
        const auto it = log.find("saved_tax");
        if (it != log.end()) {
            if (it->is_number())
                tax = WorkLog::numberText(*it);
            else if (it->is_string())
                tax = QString::fromStdString(it->get_ref<const std::string&>());
        }
        m_taxTexts.push_back(tax);
    }
}

std::optional<QString> KnownProjects::taxText(const QString& project) const {
    // Names are unique, so the first match is the only one.
    const qsizetype index = m_names.indexOf(project);
    if (index < 0)
        return std::nullopt;
    return m_taxTexts[static_cast<std::size_t>(index)];
}

std::optional<QString> KnownProjects::projectText(const Json& log) {
    if (!log.is_object())
        return std::nullopt;
    const auto it = log.find("project_name");
    if (it == log.end())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get_ref<const std::string&>());
    if (it->is_number())
        return WorkLog::numberText(*it);
    return std::nullopt;
}
