#include "engine/check/check_log.h"

#include "engine/check/phone_number.h"

std::string check_started_line(const std::string& number)
{
    return "チェック開始: " + readable_entry(number);
}

std::string verdict_line(const CheckResult& result)
{
    return "判定: " + result.status + " (" + result.voice.value_or("-") + ")";
}

std::string no_verdict_line(const std::string& number, const std::string& failure)
{
    return "⚠️ 判定できませんでした [" + readable_entry(number) + "]: " + failure;
}
