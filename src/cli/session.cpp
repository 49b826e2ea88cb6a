#include "cli/session.h"

#include "cli/console.h"
#include "data/logger.h"
#include "data/settings.h"
#include "engine/campaign/campaign.h"
#include "engine/campaign/refusals.h"

#include <filesystem>
#include <system_error>

Session::Session(Console& console_) : console(console_) {}

Session::~Session() = default;

std::unique_ptr<Session> Session::open(Console& console)
{
    std::unique_ptr<Session> session(new Session(console));
    try {
        session->settings = std::make_unique<SettingsManager>();
    } catch (const SettingsManager::LoadError& e) {
        // Never replaced by defaults: the operator's settings stay as they are.
        session->refuse(settings_refusal(e));
        return nullptr;
    }
    try {
        session->logger = std::make_unique<Logger>(&console, true);   // the console is standard error
    } catch (const std::filesystem::filesystem_error& e) {
        session->refuse(log_folder_refusal(e));
        return nullptr;
    }
    return session;
}

void Session::log(const std::string& message)
{
    logger->write(message);
}

void Session::refuse(const StartRefusal& refusal)
{
    // The window's box text, on one line. Where the window shows its ring
    // timeout field, the command names the file that holds the value.
    std::string box = refusal.text;
    if (refusal.field == StartRefusal::Field::ring_timeout)
        box += "\n" + SettingsManager::file_path().string() + " の timeout を直してください。";
    std::string text;
    for (char c : box) {
        if (c != '\n')
            text += c;
        else if (!text.empty() && text.back() != ' ')
            text += ' ';
    }
    console.notice(refusal.title + ": " + text);
}
