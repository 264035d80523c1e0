#include "tests/host/HostedPlugin.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>

#include <dlfcn.h>

#include <chrono>
#include <thread>

// How the plug-in calls its host: on the host's thread only, inside the host's own calls or
// later through its run loop, and never once the host has let go of an instance. The host
// here is the framework's: it takes a call that arrives on another thread as a request for
// its own message loop, and so reaches an instance it has deleted if the plug-in calls late.
namespace kestralum::test
{
namespace
{
void runHostMessageLoop (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }
} // namespace

// A host scanning or opening plug-ins: create, describe, delete, then its message loop runs.
TEST_F (HostedPlugin, AnInstanceOpenedDescribedAndDeletedLeavesNoCallBehind)
{
    for (int i = 0; i < 100; ++i)
    {
        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);
        juce::PluginDescription described;
        instance->fillInPluginDescription (described);
        EXPECT_EQ (described.name, "KESTRALUM");
        instance.reset();
        runHostMessageLoop (2);
    }
}

// The instance deleted within a few milliseconds of the host restoring a state into it, or
// choosing a program, while the plug-in may still be reporting either; the host shows its
// name meanwhile.
TEST_F (HostedPlugin, AnInstanceDeletedRightAfterARestoreOrAProgramChangeLeavesNoCallBehind)
{
    plugin->setCurrentProgram (findProgram ("Mouth Bass"));
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    const int programs = plugin->getNumPrograms();
    ASSERT_GT (programs, 5);

    for (const bool programChange : { false, true })
        for (int i = 0; i < 100; ++i)
        {
            auto instance = createInstance();
            ASSERT_NE (instance, nullptr);
            if (programChange)
                instance->setCurrentProgram (1 + i % (programs - 1));
            else
                instance->setStateInformation (state.getData(), (int) state.getSize());
            std::this_thread::sleep_for (std::chrono::microseconds (50 * (i % 40)));
            juce::PluginDescription described;
            instance->fillInPluginDescription (described);
            instance.reset();
            runHostMessageLoop (2);
        }
}

// With the plug-in's editor open, the host's window thread is the plug-in's message thread.
// A program chosen from the host's own menu arrives as the program parameter's value on that
// thread; the plug-in passes the program's values back inside that call, as edits, and asks
// for nothing else there: a host may hold a lock during its program change that a request to
// read every value again waits for (Ardour 7.3 does). Whatever else the plug-in has to ask
// arrives after the call, through the host's run loop.
TEST_F (HostedPlugin, AProgramChosenWithTheEditorOpenAsksTheHostNothingInsideItsCall)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    runHostMessageLoop (500);

    struct HostRequests : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { (insideHostCall ? inside : after) += 1; }
        bool insideHostCall = false;
        int inside = 0, after = 0;
    } requests;
    plugin->addListener (&requests);

    const int program = findProgram ("Mouth Bass");
    ASSERT_GE (program, 0);
    requests.insideHostCall = true;
    plugin->setCurrentProgram (program);
    requests.insideHostCall = false;
    runHostMessageLoop (300);

    EXPECT_EQ (requests.inside, 0);
    EXPECT_EQ (plugin->getCurrentProgram(), program);
    EXPECT_EQ (parametersHostSeesWrong(), "");

    plugin->removeListener (&requests);
    editor.reset();
    runHostMessageLoop (50);
}

// A host asking the plug-in's own controller (made by the module's factory, as a host makes
// it) which parameter a MIDI controller drives, for numbers beyond the controllers a VST 3
// host maps (program change, poly pressure) or beyond 16 channels: none, and no reading past
// the table.
TEST_F (HostedPlugin, AControllerNumberBeyondTheTableMapsToNoParameter)
{
    namespace vst = Steinberg::Vst;
    const auto library = juce::File (KESTRALUM_VST3_PATH).getChildFile ("Contents/x86_64-linux/KESTRALUM.so");
    void* module = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE (module, nullptr) << "the host has not loaded " << library.getFullPathName();
    using GetFactory = Steinberg::IPluginFactory* (*)();
    auto* getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);
    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    vst::IEditController* controller = nullptr;
    for (Steinberg::int32 i = 0; i < factory->countClasses() && controller == nullptr; ++i)
    {
        Steinberg::PClassInfo info;
        if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstComponentControllerClass) == 0)
            factory->createInstance (info.cid, vst::IEditController::iid, (void**) &controller);
    }
    ASSERT_NE (controller, nullptr);
    controller->initialize (nullptr);
    {
        Steinberg::FUnknownPtr<vst::IMidiMapping> mapping (controller);
        ASSERT_TRUE (mapping);
        vst::ParamID id = vst::kNoParamId;
        EXPECT_EQ (mapping->getMidiControllerAssignment (0, 0, vst::kPitchBend, id), Steinberg::kResultTrue);
        for (const auto& [channel, number] : { std::pair<Steinberg::int16, vst::CtrlNumber> { 0, vst::kCtrlProgramChange },
                                               { 15, vst::kCtrlProgramChange }, { 15, vst::kCtrlPolyPressure },
                                               { 15, vst::kCtrlQuarterFrame }, { 16, 7 }, { -1, 7 }, { 0, -1 } })
            EXPECT_EQ (mapping->getMidiControllerAssignment (0, channel, number, id), Steinberg::kResultFalse)
                << "channel " << channel << ", controller " << number;
    }
    controller->terminate();
    controller->release();
    factory->release();
    dlclose (module);
}

} // namespace kestralum::test
