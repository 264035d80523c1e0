# The framework's VST 3 wrapper (JUCE 7.0.5, as Debian ships it), compiled with two changes made
# here at configure time; the build stops if the wrapper's text is not the one they were made for.
#
# 1. Inside a host's setComponentState the wrapper asked the host to re-read every value at once
#    (restartComponent). A host may hold a lock there that its restartComponent waits for:
#    Ardour 7.3 does when it loads a preset from its own preset menu, and hangs. The request is
#    posted to the message thread instead; the host reads the values it was given in the call.
# 2. A program change the host makes through the program parameter arrives on the host's own
#    thread, which on Linux is not the plug-in's message thread while no editor is open. The
#    wrapper passed the changed values on only from the message thread, so the host kept showing
#    the old program's. During that call the host's thread counts as the message thread for
#    passing values back, as it does on the platforms where the two are one.
# 3. When the plug-in reported its own program, the wrapper passed it on as an edit of the
#    program parameter: on Linux, without an editor, from the plug-in's message thread while the
#    host may be restoring a state on its own. Hosts send an edit back as a change (the
#    framework's host does at its next call, after the restore) and the program parameter loads
#    whatever program it is given, so a program read before a restore came back after it. The
#    report now only updates the controller's program value, without loading anything, and asks
#    the host to read the values again, as a restore does.

set(juceVst3Wrapper "${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
file(READ "${juceVst3Wrapper}" wrapper)

function(kestralum_patch_wrapper from to)
    string(FIND "${wrapper}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "The VST 3 wrapper in ${juceVst3Wrapper} is not the one the patches were made for")
    endif()
    string(REPLACE "${from}" "${to}" patched "${wrapper}")
    set(wrapper "${patched}" PARENT_SCOPE)
endfunction()

kestralum_patch_wrapper("#include \"../utility/" "#include \"${JUCE_MODULES_DIR}/juce_audio_plugin_client/utility/")

kestralum_patch_wrapper(
"        if (auto* handler = getComponentHandler())
            handler->restartComponent (Vst::kParamValuesChanged);

        return Vst::EditController::setComponentState (stream);"
"        MessageManager::callAsync ([controller = VSTComSmartPtr<JuceVST3EditController> (this)]
        {
            if (auto* handler = controller->getComponentHandler())
                handler->restartComponent (Vst::kParamValuesChanged);
        });

        return Vst::EditController::setComponentState (stream);")

kestralum_patch_wrapper(
"static thread_local bool inParameterChangedCallback = false;"
"static thread_local bool inParameterChangedCallback = false;
static thread_local bool inHostProgramChange = false;")

kestralum_patch_wrapper(
"            if (programValue != owner.getCurrentProgram())
                owner.setCurrentProgram (programValue);"
"            if (programValue != owner.getCurrentProgram())
            {
                const ScopedValueSetter<bool> hostCall (inHostProgramChange, true);
                owner.setCurrentProgram (programValue);
            }")

kestralum_patch_wrapper(
"        if (MessageManager::getInstance()->isThisTheMessageThread())
        {
            // NB: Cubase has problems if performEdit is called without setParamNormalized"
"        if (MessageManager::getInstance()->isThisTheMessageThread() || inHostProgramChange)
        {
            // NB: Cubase has problems if performEdit is called without setParamNormalized")

kestralum_patch_wrapper(
"                    if (currentProgram != paramValue)
                    {
                        beginGesture (programParameterId);
                        paramChanged (audioProcessor->findCacheIndexForParamID (programParameterId),
                                      programParameterId,
                                      EditController::plainParamToNormalized (programParameterId, currentProgram));
                        endGesture (programParameterId);

                        flags |= Vst::kParamValuesChanged;
                    }"
"                    if (currentProgram != paramValue)
                    {
                        if (auto* programParameter = parameters.getParameter (programParameterId))
                            programParameter->Vst::Parameter::setNormalized (EditController::plainParamToNormalized (programParameterId, currentProgram));

                        flags |= Vst::kParamValuesChanged;
                    }")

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
kestralum_write_if_changed("${KESTRALUM_VST3_CLIENT_DIR}/juce_audio_plugin_client_VST3.cpp"
    "#include \"juce_VST3_Wrapper.cpp\"\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${juceVst3Wrapper}")

get_target_property(clientSources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(TRANSFORM clientSources REPLACE ".*/juce_audio_plugin_client_VST3\\.cpp$"
    "${KESTRALUM_VST3_CLIENT_DIR}/juce_audio_plugin_client_VST3.cpp")
set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${clientSources}")
