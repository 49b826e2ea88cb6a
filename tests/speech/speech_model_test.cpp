/*
 * Checks how SharedModel hands one speech model to many users. The loader runs at the first get(),
 * its result is kept for later calls and threads, and a failed load leaves the next get() free to
 * try again. Fake loaders count their calls and can fail on demand, so no real model is read.
 */
#include "speech/speech_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using speech::Model;
using speech::SharedModel;
using speech::SpeechError;

namespace {

// Only its address matters to these tests; asking it for a recogniser throws.
struct NoModel : Model {
    std::unique_ptr<speech::Recognizer> new_recognizer(float) override { throw SpeechError("none"); }
};

} // namespace

TEST(SharedModel, LoadsOnceForEveryCheckOnEveryThread)
{
    std::atomic<int> calls = 0;
    std::filesystem::path asked;
    SharedModel shared([&](const std::filesystem::path& directory) {
        ++calls;
        asked = directory;
        return std::make_shared<NoModel>();
    });

    // Sized before the threads start, because each holds a reference to its slot. The push_back
    // below may move the elements and so must wait for the joins.
    std::vector<std::shared_ptr<Model>> got(8);
    std::vector<std::thread> threads;
    for (auto& slot : got)
        threads.emplace_back([&shared, &slot] { slot = shared.get(); });
    for (auto& t : threads)
        t.join();
    got.push_back(shared.get());

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(shared.loads(), 1);
    // No directory was given to the constructor, so the loader must be asked for the default one.
    EXPECT_EQ(asked, std::filesystem::path("vosk-model-small-ja-0.22"));
    for (const auto& model : got)
        EXPECT_EQ(model, got.front());
}

TEST(SharedModel, FailedLoadIsTriedAgainAtTheNextGet)
{
    int calls = 0;
    SharedModel shared(
        [&](const std::filesystem::path& directory) -> std::shared_ptr<Model> {
            ++calls;
            if (calls == 1)
                throw SpeechError("speech model directory not found: " + directory.string());
            // A loader that returns null counts as a failed load: get() throws an error naming the
            // directory.
            if (calls == 2)
                return nullptr;
            return std::make_shared<NoModel>();
        },
        "model-dir");

    EXPECT_THROW(shared.get(), SpeechError);
    try {
        shared.get();
        ADD_FAILURE() << "a loader giving no model passed";
    } catch (const SpeechError& e) {
        EXPECT_NE(std::string(e.what()).find("model-dir"), std::string::npos) << e.what();
    }
    EXPECT_EQ(shared.loads(), 0);
    const auto model = shared.get();
    EXPECT_NE(model, nullptr);
    EXPECT_EQ(shared.get(), model);
    // One throw, one null and one model make three calls; the fourth get() is served from the kept
    // model. loads() counts only the success.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(shared.loads(), 1);
}

// A run without the model gets the stand-in while the model is missing, and
// the model itself once it loads.
TEST(SharedModel, StandInServesOnlyWhileTheModelIsMissing)
{
    bool installed = false;
    auto real = std::make_shared<NoModel>();
    auto stand_in = std::make_shared<NoModel>();
    SharedModel shared([&](const std::filesystem::path&) -> std::shared_ptr<Model> {
        if (!installed)
            throw SpeechError("missing");
        return real;
    });
    EXPECT_THROW(shared.get(), SpeechError);
    shared.set_stand_in(stand_in);
    EXPECT_EQ(shared.get(), stand_in);
    installed = true;
    // The substitute was returned but not kept as the model, so this call tries the loader again.
    EXPECT_EQ(shared.get(), real);
    EXPECT_EQ(shared.loads(), 1);
    // From here a new load would throw, so the last check passes only if the model was kept.
    installed = false;
    shared.set_stand_in(nullptr);
    EXPECT_EQ(shared.get(), real) << "a loaded model stays";
}
