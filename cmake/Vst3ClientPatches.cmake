# The framework's VST 3 wrapper (JUCE 7.0.5, as Debian ships it) and the header it shares with
# the framework's host, compiled from copies changed here at configure time; the build stops if
# either text is not the one the changes were made for.
#
# 1. Every call from the controller into the host's component handler (restarts, edits and
#    gestures) goes through one gate (engine/HostCallGate): on the host's thread only, inside
#    the host's own call or later through the host's run loop, and nothing once the host has
#    released its handler or terminated the controller. The wrapper called on its own schedule:
#    from the plug-in's message thread, which on Linux is not the host's while no view is open,
#    and synchronously inside the host's call when it is. Hosts freed an instance that such a
#    call then reached, and Ardour 7.3, which holds a lock around a preset load from its preset
#    menu that its restart handler waits for, froze when the open editor made the program report
#    restart synchronously inside that load.
# 2. Inside setComponentState the wrapper asked the host to re-read every value: not needed, as
#    hosts read the values after setting a state (the framework's host and Ardour do), and
#    unsafe there for the same lock. The request is gone.
# 3. When the plug-in reported its own program, the wrapper passed it on as an edit of the
#    program parameter, which hosts send back as a change; the program parameter then loaded
#    whatever program it was given, so a program read before a restore came back after it. The
#    report now only updates the controller's program value, on the host's thread, and asks
#    the host to read the values again.
# 4. A host asking for a MIDI controller beyond the wrapper's table (program change, poly
#    pressure) read past it; such a controller has no parameter.
# 5. The shared header copied the input bus's channel mapping, a vector, in every block; the
#    audio thread now reads it in place and allocates nothing.
# 6. While the component set a state, the controller kept every change to itself through a
#    plain flag that any thread read: the plug-in's own message thread, reporting after an
#    earlier restore, read it while the host's thread wrote it (a data race), and lost its
#    report whenever the two met. Only the thread that sets the state keeps its changes now.

set(juceVst3Wrapper "${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
set(juceVst3Common "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h")
file(READ "${juceVst3Wrapper}" wrapper)
file(READ "${juceVst3Common}" vst3Common)

# Replaces every occurrence of from in the text held by textVariable; stops when there is none.
function(kestralum_patch textVariable from to)
    string(FIND "${${textVariable}}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "The framework's VST 3 client (${juceVst3Wrapper}, ${juceVst3Common}) is not the one the patches were made for")
    endif()
    string(REPLACE "${from}" "${to}" patched "${${textVariable}}")
    set(${textVariable} "${patched}" PARENT_SCOPE)
endfunction()

kestralum_patch(wrapper "#include \"../utility/" "#include \"${JUCE_MODULES_DIR}/juce_audio_plugin_client/utility/")
kestralum_patch(wrapper
"#include <juce_audio_processors/format_types/juce_VST3Common.h>"
"#include \"juce_VST3Common.h\"
#include \"${CMAKE_SOURCE_DIR}/engine/HostCallGate.h\"")

# 5.
kestralum_patch(vst3Common
"            const auto mapping = map[busIndex];

            if (! mapping.isClientActive())"
"            const auto& mapping = map[busIndex];

            if (! mapping.isClientActive())")

# 1. The host's run loop drives the framework's message thread while a view is attached.
kestralum_patch(wrapper
"            refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.insert (runLoop); });
            updateCurrentMessageThread();"
"            refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.insert (runLoop); });
            updateCurrentMessageThread();
            kestralum::HostCallGate::hostRunLoopAttached (true);")
kestralum_patch(wrapper
"        if (auto* runLoop = getRunLoopFromFrame (plugFrame))
            refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.erase (runLoop); });"
"        if (auto* runLoop = getRunLoopFromFrame (plugFrame))
        {
            refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.erase (runLoop); });
            kestralum::HostCallGate::hostRunLoopAttached (false);
        }")

# 1. Nothing reaches a host that terminated the controller.
kestralum_patch(wrapper
"    tresult PLUGIN_API terminate() override
    {
        if (auto* pluginInstance = getPluginInstance())
            pluginInstance->removeListener (this);

        audioProcessor = nullptr;"
"    tresult PLUGIN_API terminate() override
    {
        hostCalls.close();

        if (auto* pluginInstance = getPluginInstance())
            pluginInstance->removeListener (this);

        audioProcessor = nullptr;")

# 1, 2. The host's calls that may carry edits are marked; the handler opens and closes the gate.
kestralum_patch(wrapper
"    tresult PLUGIN_API setComponentState (IBStream* stream) override
    {"
"    tresult PLUGIN_API setComponentState (IBStream* stream) override
    {
        const kestralum::HostCallGate::HostCall hostCall (hostCalls, kestralum::HostCallGate::CallKind::restoringState);")
kestralum_patch(wrapper
"        if (auto* handler = getComponentHandler())
            handler->restartComponent (Vst::kParamValuesChanged);

        return Vst::EditController::setComponentState (stream);
    }"
"        return Vst::EditController::setComponentState (stream);
    }

    tresult PLUGIN_API setParamNormalized (Vst::ParamID tag, Vst::ParamValue value) override
    {
        const kestralum::HostCallGate::HostCall hostCall (hostCalls, kestralum::HostCallGate::CallKind::ordinary);
        return EditController::setParamNormalized (tag, value);
    }

    tresult PLUGIN_API setComponentHandler (Vst::IComponentHandler* handler) override
    {
        // Whatever waited was for the handler being let go.
        hostCalls.close();
        const auto result = EditController::setComponentHandler (handler);

        if (handler != nullptr)
            hostCalls.open();

        return result;
    }")

# 6.
kestralum_patch(wrapper
"        if (inParameterChangedCallback || inSetState)
            return;"
"        if (inParameterChangedCallback || isSettingStateOnThisThread())
            return;")
kestralum_patch(wrapper
"    bool inSetState = false;
    std::atomic<bool> vst3IsPlaying     { false },"
"    std::atomic<Thread::ThreadID> threadSettingState { nullptr };
    bool isSettingStateOnThisThread() const noexcept { return threadSettingState.load() == Thread::getCurrentThreadId(); }
    std::atomic<bool> vst3IsPlaying     { false },")
kestralum_patch(wrapper
"        bool unusedState = false;
        auto& flagToSet = juceVST3EditController != nullptr ? juceVST3EditController->inSetState : unusedState;
        const ScopedValueSetter<bool> scope (flagToSet, true);"
"        struct SettingState
        {
            explicit SettingState (JuceVST3EditController* c)
                : controller (c), previous (c != nullptr ? c->threadSettingState.exchange (Thread::getCurrentThreadId()) : nullptr) {}
            ~SettingState() { if (controller != nullptr) controller->threadSettingState.store (previous); }
            JuceVST3EditController* const controller;
            const Thread::ThreadID previous;
        };
        const SettingState scope (juceVST3EditController.get());")

# 4.
kestralum_patch(wrapper
"       #if JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS
        resultID = midiControllerToParameter[channel][midiControllerNumber];"
"       #if JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS
        if (! isPositiveAndBelow ((int) channel, (int) numMIDIChannels)
            || ! isPositiveAndBelow ((int) midiControllerNumber, (int) Vst::kCountCtrlNumber))
            return kResultFalse;

        resultID = midiControllerToParameter[channel][midiControllerNumber];")

# 1. Edits and gestures go through the gate; one it cannot take (an audio thread's) is stored
#    for the processor as before.
kestralum_patch(wrapper
"        if (! inSetState && MessageManager::getInstance()->isThisTheMessageThread())
            beginEdit (vstParamId);"
"        if (! isSettingStateOnThisThread())
            hostCalls.beginGesture (vstParamId);")
kestralum_patch(wrapper
"        if (! inSetState && MessageManager::getInstance()->isThisTheMessageThread())
            endEdit (vstParamId);"
"        if (! isSettingStateOnThisThread())
            hostCalls.endGesture (vstParamId);")
kestralum_patch(wrapper
"        if (MessageManager::getInstance()->isThisTheMessageThread())
        {
            // NB: Cubase has problems if performEdit is called without setParamNormalized
            EditController::setParamNormalized (vstParamId, newValue);
            performEdit (vstParamId, newValue);
        }
        else
        {
            audioProcessor->setParameterValue (parameterIndex, (float) newValue);
        }"
"        if (! hostCalls.edit (vstParamId, newValue))
            audioProcessor->setParameterValue (parameterIndex, (float) newValue);")

# 1, 3. A program report is settled on the host's thread when the restart goes.
kestralum_patch(wrapper
"            if (details.programChanged)
            {
                const auto programParameterId = audioProcessor->getProgramParamID();

                if (audioProcessor->getParamForVSTParamID (programParameterId) != nullptr)
                {
                    const auto currentProgram = pluginInstance->getCurrentProgram();
                    const auto paramValue = roundToInt (EditController::normalizedParamToPlain (programParameterId,
                                                                                                EditController::getParamNormalized (programParameterId)));

                    if (currentProgram != paramValue)
                    {
                        beginGesture (programParameterId);
                        paramChanged (audioProcessor->findCacheIndexForParamID (programParameterId),
                                      programParameterId,
                                      EditController::plainParamToNormalized (programParameterId, currentProgram));
                        endGesture (programParameterId);

                        flags |= Vst::kParamValuesChanged;
                    }
                }
            }"
"            if (details.programChanged)
                flags |= programMayHaveChangedFlag;")
kestralum_patch(wrapper
"        componentRestarter.restart (flags);"
"        hostCalls.restart (flags);")
kestralum_patch(wrapper
"    static constexpr auto pluginShouldBeMarkedDirtyFlag = 1 << 16;"
"    static constexpr auto pluginShouldBeMarkedDirtyFlag = 1 << 16;
    static constexpr auto programMayHaveChangedFlag = 1 << 17;")
kestralum_patch(wrapper
"        flags &= ~pluginShouldBeMarkedDirtyFlag;

        if (auto* handler = componentHandler)
            handler->restartComponent (flags);
    }"
"        flags &= ~pluginShouldBeMarkedDirtyFlag;

        if ((flags & programMayHaveChangedFlag) != 0)
        {
            flags &= ~programMayHaveChangedFlag;
            const auto programParameterId = audioProcessor != nullptr ? audioProcessor->getProgramParamID() : Vst::kNoParamId;
            auto* pluginInstance = getPluginInstance();
            auto* programParameter = parameters.getParameter (programParameterId);
            const auto currentProgram = pluginInstance != nullptr ? pluginInstance->getCurrentProgram() : -1;

            if (programParameter != nullptr && currentProgram >= 0
                && currentProgram != roundToInt (EditController::normalizedParamToPlain (programParameterId, programParameter->getNormalized())))
            {
                programParameter->Vst::Parameter::setNormalized (EditController::plainParamToNormalized (programParameterId, currentProgram));
                flags |= Vst::kParamValuesChanged;
            }
        }

        if (auto* handler = componentHandler; handler != nullptr && flags != 0)
            handler->restartComponent (flags);
    }

    // What the gate does when it lets a call through, always on the host's thread.
    struct HostCallTarget final : kestralum::HostCallGate::Host
    {
        explicit HostCallTarget (JuceVST3EditController& controller) : owner (controller) {}

        void restartNow (int flags) override { owner.restartComponentOnMessageThread (flags); }
        void beginEditNow (juce::uint32 id) override { owner.beginEdit (id); }
        void endEditNow (juce::uint32 id) override { owner.endEdit (id); }

        void performEditNow (juce::uint32 id, double value) override
        {
            // NB: Cubase has problems if performEdit is called without setParamNormalized
            owner.EditController::setParamNormalized (id, value);
            owner.performEdit (id, value);
        }

        double currentValue (juce::uint32 id) override
        {
            if (owner.audioProcessor != nullptr && id != owner.audioProcessor->getProgramParamID())
                if (auto* parameter = owner.audioProcessor->getParamForVSTParamID (id))
                    return parameter->getValue();

            return owner.EditController::getParamNormalized (id);
        }

        JuceVST3EditController& owner;
    };

    HostCallTarget hostCallTarget { *this };
    kestralum::HostCallGate hostCalls { hostCallTarget };")

set(KESTRALUM_VST3_CLIENT_DIR "${CMAKE_BINARY_DIR}/vst3-client")
# Written only when they change, so that configuring again rebuilds nothing.
function(kestralum_write_if_changed path content)
    if(EXISTS "${path}")
        file(READ "${path}" existing)
        if(existing STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE "${path}" "${content}")
endfunction()
kestralum_write_if_changed("${KESTRALUM_VST3_CLIENT_DIR}/juce_VST3_Wrapper.cpp" "${wrapper}")
kestralum_write_if_changed("${KESTRALUM_VST3_CLIENT_DIR}/juce_VST3Common.h" "${vst3Common}")
kestralum_write_if_changed("${KESTRALUM_VST3_CLIENT_DIR}/juce_audio_plugin_client_VST3.cpp"
    "#include \"juce_VST3_Wrapper.cpp\"\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${juceVst3Wrapper}" "${juceVst3Common}")

get_target_property(clientSources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(TRANSFORM clientSources REPLACE ".*/juce_audio_plugin_client_VST3\\.cpp$"
    "${KESTRALUM_VST3_CLIENT_DIR}/juce_audio_plugin_client_VST3.cpp")
set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${clientSources}")
