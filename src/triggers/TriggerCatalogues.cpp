/*
 * Holds the fixed tables the trigger dialogs are built from: for each kind of entry or value, one
 * list of frames, one of parameter links and one of functions. A function names its frame, the
 * links it fills in order, default texts for those links and a phrase whose %1, %2 and so on stand
 * for the arguments. A frame's text names a link by "@" followed by the link's name. A link gives
 * its starting caption and an Opens value for what a click on it opens. Each accessor at the end
 * bundles one set of three tables, so frame and link names need to be unique only within their own
 * catalogue.
 */
#include "triggers/TriggerCatalogues.h"

namespace TriggerCatalogues {

namespace {

using O = Opens;

// Events

constexpr FrameDef EventFrames[] = {
    {"Blank", ""},
    {"TimePeriodic", "Every\n@TimePeriodic_1\nSeconds of Time."},
    {"TimeEllapsed", "Ellapsed Time is \n@TimeEllapsed_1\nSeconds."},
    {"QSeek", "Question is displayed:\n@QSeek1"},
    {"ButtonClicked", "User Clicks Button |@ButtonClicked_1"},
    {"EventMessage", "Message was received containing\n@EventMessage_1"},
    {"EventLink", "HTML Link code href links to\n@EventLink1\nExample HTML to fire this event:\n"
                  "<a href=\"code:Link\">The Link</a>\n(Example will fire \"Link\" as the clicked item)"},
};

// Each event link appears in exactly one event frame, under the same name after its "@". The two
// time links start as "0", not as the "Integer" used by the action and value catalogues.
constexpr LinkDef EventLinks[] = {
    {"TimePeriodic_1", "0", O::IntegerValue},     {"TimeEllapsed_1", "0", O::IntegerValue},
    {"QSeek1", "Question", O::QuestionValue},     {"ButtonClicked_1", "Button", O::ButtonValue},
    {"EventMessage_1", "String", O::StringValue}, {"EventLink1", "String", O::StringValue},
};

// The option texts match EventNumbers in FunctionStrings.cpp, so GetFunctionNumber gives each
// event function a number; "Event - Displaying Question", for example, gives 9. The four functions
// without parameters use the Blank frame and list no links. EventQuestionSeek's {6, 0, 0} holds 6
// at the position of its one link, which opens a question value.
constexpr FunctionDef EventFunctions[] = {
    {"Init", "Init", "Blank", {}, {}, "Init"},
    {"TimePeriodic",
     "Time - Periodic Event",
     "TimePeriodic",
     {"TimePeriodic_1"},
     {"Integer"},
     "Time - Every %1 Seconds of time"},
    {"TimeEllapsed",
     "Time - Ellapsed Time",
     "TimeEllapsed",
     {"TimeEllapsed_1"},
     {"Integer"},
     "Time - Ellapsed Time is %1 Seconds of time"},
    {"EventQuestionChanges", "Event - Question Changes", "Blank", {}, {}, "Event - Question Changes"},
    {"EventQuestionSeek",
     "Event - Displaying Question",
     "QSeek",
     {"QSeek1"},
     {"Question"},
     "Event - Displaying Question '%1'",
     nullptr,
     {6, 0, 0}},
    {"EventSelectsOption", "Event - User Selects Option", "Blank", {}, {}, "Event - User Selects Option"},
    {"EventClickButton",
     "Event - User Clicks Button",
     "ButtonClicked",
     {"ButtonClicked_1"},
     {"Button"},
     "Event - User Clicks Button '%1'"},
    {"EventFinishTest",
     "Event - User Finishes Test/Views Score",
     "Blank",
     {},
     {},
     "Event - User Finishes Test/Views Score"},
    {"EventMessageReceived",
     "Event - Message Received",
     "EventMessage",
     {"EventMessage_1"},
     {"String"},
     "Event - Message Received Contains %1"},
    {"EventHTMLLink",
     "Event - HTML Code Link Clicked",
     "EventLink",
     {"EventLink1"},
     {"String"},
     "Event - Code HREF Links to %1"},
};

// Conditions

constexpr FrameDef ConditionFrames[] = {
    {"FuncAnd", "@FuncAnd1\nAnd\n@FuncAnd2"},
    {"FuncOr", "@FuncOr1\nOr\n@FuncOr2"},
    {"FuncBoolean", "@FuncBoolean_1\n@FuncBoolean_2\n@FuncBoolean_3"},
    {"FuncQue", "@FuncQue_1\n@FuncQue_2\n@FuncQue_3"},
    {"Blank", ""},
};

// The And and Or links open nested conditions. The Boolean comparison links open operand and
// operator pickers. For the question comparison, the outer two links open question values and the
// middle one a text operator.
constexpr LinkDef ConditionLinks[] = {
    {"FuncAnd1", "Condition", O::NestedCondition},    {"FuncAnd2", "Condition", O::NestedCondition},
    {"FuncOr1", "Condition", O::NestedCondition},     {"FuncOr2", "Condition", O::NestedCondition},
    {"FuncBoolean_1", "Variable", O::CompareOperand}, {"FuncBoolean_2", "Equals", O::CompareOperator},
    {"FuncBoolean_3", "Value", O::CompareOperand},    {"FuncQue_1", "Variable", O::QuestionValue},
    {"FuncQue_2", "Equals", O::TextOperator},         {"FuncQue_3", "Value", O::QuestionValue},
};

// Shared by the four comparisons that use the FuncBoolean frame, so all four fill the same three
// links.
constexpr std::array<const char*, 3> Comparison{"FuncBoolean_1", "FuncBoolean_2", "FuncBoolean_3"};
// Default texts for the three comparison positions. CompQue reuses them for its FuncQue links,
// whose starting captions are the same three words.
constexpr std::array<const char*, 3> ComparisonDefaults{"Variable", "Equals", "Value"};

// The option texts match ConditionNumbers, and the rows run in number order from AND at 0 to
// Question Comparison at 6. The four functions on FuncBoolean are the ones
// ComparisonForVariableType can choose: type code 2, for example, gives 4, "Integer Comparison",
// which is CompInt. CompQue's {6, 0, 6} holds 6 at the two positions whose links open question
// values. Like the event and action frame lists, ConditionFrames carries a "Blank" frame, the name
// EntryDialogBase::FallbackFrame returns by default.
constexpr FunctionDef ConditionFunctions[] = {
    {"And", "AND", "FuncAnd", {"FuncAnd1", "FuncAnd2"}, {"Condition", "Condition"}, "%1 AND %2"},
    {"Or", "OR", "FuncOr", {"FuncOr1", "FuncOr2"}, {"Condition", "Condition"}, "%1 OR %2"},
    {"CompBool", "Boolean Comparison", "FuncBoolean", Comparison, ComparisonDefaults, "If %1 %2 %3"},
    {"CompButton", "Button Comparison", "FuncBoolean", Comparison, ComparisonDefaults, "If %1 %2 %3"},
    {"CompInt", "Integer Comparison", "FuncBoolean", Comparison, ComparisonDefaults, "If %1 %2 %3"},
    {"CompStr", "String Comparison", "FuncBoolean", Comparison, ComparisonDefaults, "If %1 %2 %3"},
    {"CompQue",
     "Question Comparison",
     "FuncQue",
     {"FuncQue_1", "FuncQue_2", "FuncQue_3"},
     ComparisonDefaults,
     "If %1 %2 %3",
     nullptr,
     {6, 0, 6}},
};

// Actions

constexpr FrameDef ActionFrames[] = {
    {"Blank", ""},
    {"Comments", "Comment:\n@Comment1"},
    {"FuncFor", "For each integer from|@FuncForInt1|To|@FuncForInt2\nDo:|@FuncForAction"},
    {"FuncWait", "Wait|@Wait1\nMilliseconds.\n(1000 Milliseconds = 1 second)"},
    {"FuncIf", "IF|@FuncIf1\nTHEN|@FuncIf2\nELSE|@FuncIf3"},
    {"FuncAnd", "@FuncAnd1\nAnd\n@FuncAnd2"},
    {"SetVariable", "Set|@SetVariable_1\n=|@SetVariable_2"},
    {"JumpToQuestion", "Jump to Question\n@JumpToQuestion1"},
    {"JumpToQIndex", "Jump to Question Index\n@JumpToQIndex1"},
    {"Func_DispMessage", "Display Message:\n@FuncMessage1"},
    {"Func_MaxQ", "Set max questions to answer to\n@FuncMaxQ"},
    {"FuncButton", "@FuncButton1|@FuncButton2"},
    {"FuncTrigState", "@FuncTrigState1|@FuncTrigState2"},
    {"FuncRunTrig", "Run|@FuncRunTrig1\n@FuncRunTrig2|Conditions"},
    {"FuncSetTimer", "User has|@Integer1\nSeconds to complete the test\n@ShowHide1|Messagebox with time"},
    {"SetSBCaption", "Set Status Bar Caption to\n@SetSBCaption1"},
    {"FuncCustomBtn",
     "Create a custom button in slot #|@FuncCustomBtn1\nWith a caption of:\n@FuncCustomBtn2"},
    {"FuncRemoveWrong", "Remove|@FuncRemoveWrong1\nWrong Answer(s)"},
    {"FuncCustomScore", "Set Custom Score String to:\n@FuncCustomScore1"},
    {"DialogClear", "Clear Dialog|@DialogClear1"},
    {"DialogState", "@DialogState1|@DialogState2"},
    {"DialogButtonCreate", "Create Button For|@DialogButtonCreate1\nlabeled\n@DialogButtonCreate2"},
    {"DialogTitle", "Change Title of|@DialogTitle1\nTo\n@DialogTitle2"},
    {"ChatOpen", "Open chat channel|@ChatOpen1"},
    {"ChatMessage",
     "Add chat message to channel|@ChatMessage1\nFrom user|@ChatMessage2\nMessage|@ChatMessage3"},
    {"ChatClose", "Close chat channel|@ChatClose1"},
};

// FuncAnd1 and FuncAnd2 share their names with the condition catalogue's links but open nested
// actions here. Nested action links start as "DoNothing()", which SplitFunctionString reads as the
// name "DoNothing" with no arguments, the DoNothing action below. The two SetVariable links are
// the only links in these tables that name another link: each names the other in its fourth field.
constexpr LinkDef ActionLinks[] = {
    {"Comment1", "String", O::StringValue},
    {"FuncMessage1", "String", O::StringValue},
    {"SetSBCaption1", "String", O::StringValue},
    {"FuncCustomBtn2", "String", O::StringValue},
    {"FuncCustomScore1", "String", O::StringValue},
    {"DialogButtonCreate2", "String", O::StringValue},
    {"DialogTitle2", "String", O::StringValue},
    {"ChatOpen1", "String", O::StringValue},
    {"ChatMessage1", "String", O::StringValue},
    {"ChatMessage2", "String", O::StringValue},
    {"ChatMessage3", "String", O::StringValue},
    {"ChatClose1", "String", O::StringValue},
    {"FuncForInt1", "Integer", O::IntegerValue},
    {"FuncForInt2", "Integer", O::IntegerValue},
    {"Wait1", "Integer", O::IntegerValue},
    {"JumpToQIndex1", "Integer", O::IntegerValue},
    {"FuncMaxQ", "Integer", O::IntegerValue},
    {"Integer1", "Integer", O::IntegerValue},
    {"FuncCustomBtn1", "Integer", O::IntegerValue},
    {"FuncRemoveWrong1", "Integer", O::IntegerValue},
    {"FuncForAction", "DoNothing()", O::NestedAction},
    {"FuncIf2", "DoNothing()", O::NestedAction},
    {"FuncIf3", "DoNothing()", O::NestedAction},
    {"FuncAnd1", "DoNothing()", O::NestedAction},
    {"FuncAnd2", "DoNothing()", O::NestedAction},
    {"FuncIf1", "Condition", O::NestedCondition},
    {"SetVariable_1", "Variable", O::VariablePicker, "SetVariable_2"},
    {"SetVariable_2", "Value", O::VariableTypedValue, "SetVariable_1"},
    {"JumpToQuestion1", "Question", O::QuestionValue},
    {"FuncButton1", "Enable", O::ButtonModePicker},
    {"FuncButton2", "Button", O::ButtonValue},
    {"FuncTrigState1", "Enable", O::EnableDisable},
    {"FuncTrigState2", "[This Trigger]", O::TriggerPicker},
    {"FuncRunTrig1", "Trigger", O::TriggerPicker},
    {"FuncRunTrig2", "Ignore", O::IgnoreCheck},
    {"ShowHide1", "Show", O::ShowHide},
    {"DialogState1", "Show", O::ShowHide},
    {"DialogClear1", "Dialog", O::DialogValue},
    {"DialogState2", "Dialog", O::DialogValue},
    {"DialogButtonCreate1", "Dialog", O::DialogValue},
    {"DialogTitle1", "Dialog", O::DialogValue},
};

// Shared by ForA and ForB, which differ only in name, option text and phrase, so both show the
// FuncFor frame with the same three links.
constexpr std::array<const char*, 3> ForLinks{"FuncForInt1", "FuncForInt2", "FuncForAction"};
// The last default is the DoNothing function string, the same text FuncForAction starts with.
constexpr std::array<const char*, 3> ForDefaults{"Integer", "Integer", "DoNothing()"};

// Not every option text here is in ActionNumbers. The two For loops, "Save User Session", "Button
// Visibility" and the three chat functions get none from GetFunctionNumber. A function's defaults
// can differ from its links' starting captions: BtnVis gives "Hide" for FuncButton1, which starts
// as "Enable", and TrigState gives "Disable" for FuncTrigState1. The Dialog and Chat functions
// list no defaults at all. JumpToQuestion's {6, 0, 0} marks its single question link, as in the
// event catalogue.
constexpr FunctionDef ActionFunctions[] = {
    {"DoNothing", "[Do Nothing]", "Blank", {}, {}, "[Do Nothing]"},
    {"Comment", "Comment", "Comments", {"Comment1"}, {"String"}, "Comment: ---- %1 ----"},
    {"ForA", "For Each Loop Integer A", "FuncFor", ForLinks, ForDefaults,
     "For Each Loop A from %1 to %2 do %3"},
    {"ForB", "For Each Loop Integer B", "FuncFor", ForLinks, ForDefaults,
     "For Each Loop B from %1 to %2 do %3"},
    {"Wait", "Wait", "FuncWait", {"Wait1"}, {"Integer"}, "Wait %1 Milliseconds."},
    {"If",
     "If / Then / Else",
     "FuncIf",
     {"FuncIf1", "FuncIf2", "FuncIf3"},
     {"Condition", "DoNothing()", "DoNothing()"},
     "If %1 THEN %2 ELSE %3"},
    {"And2", "AND Action", "FuncAnd", {"FuncAnd1", "FuncAnd2"}, {"Action", "Action"}, "%1 AND %2"},
    {"SetVar",
     "Set Variable",
     "SetVariable",
     {"SetVariable_1", "SetVariable_2"},
     {"Variable", "Value"},
     "Set %1 = %2"},
    {"JumpToQuestion",
     "Jump to Question",
     "JumpToQuestion",
     {"JumpToQuestion1"},
     {"Question"},
     "Jump to Question %1",
     nullptr,
     {6, 0, 0}},
    {"JumpToQuestionIndex",
     "Jump to Question Index",
     "JumpToQIndex",
     {"JumpToQIndex1"},
     {"Integer"},
     "Jump to Question Index %1"},
    {"DispMessage",
     "Display Message",
     "Func_DispMessage",
     {"FuncMessage1"},
     {"String"},
     "Display message: %1"},
    {"ScoreTest", "Score Test", "Blank", {}, {}, "End/Score Test"},
    {"SaveSession", "Save User Session", "Blank", {}, {}, "Save User Session and Exit"},
    {"SetMaxQuestions",
     "Set Max Questions to answer",
     "Func_MaxQ",
     {"FuncMaxQ"},
     {"Integer"},
     "Set max questions to answer to %1"},
    {"BtnState",
     "Button State",
     "FuncButton",
     {"FuncButton1", "FuncButton2"},
     {"Enable", "Button"},
     "Button State - %1 %2"},
    {"BtnVis",
     "Button Visibility",
     "FuncButton",
     {"FuncButton1", "FuncButton2"},
     {"Hide", "Button"},
     "Button Visibility - %1 %2"},
    {"RemoveAuth",
     "Remove Test from user's authorizations",
     "Blank",
     {},
     {},
     "Remove Test from user's authorizations"},
    {"TrigState",
     "Trigger - Set State",
     "FuncTrigState",
     {"FuncTrigState1", "FuncTrigState2"},
     {"Disable", "[This Trigger]"},
     "Trigger - %1 %2"},
    {"RunTrig",
     "Trigger - Run Trigger",
     "FuncRunTrig",
     {"FuncRunTrig1", "FuncRunTrig2"},
     {"Trigger"},
     "Trigger - Run %1 (%2 Conditions)"},
    {"SetTimer",
     "Timer - Set Test Timer",
     "FuncSetTimer",
     {"Integer1", "ShowHide1"},
     {"Integer"},
     "Timer - Set Test Timer to %1 Seconds. (%2 Dialog)"},
    {"SBCaption",
     "Set StatusBar Caption",
     "SetSBCaption",
     {"SetSBCaption1"},
     {"String"},
     "Set StatusBar Caption = %1"},
    {"SetCustomButton",
     "Create/Modify Custom Button",
     "FuncCustomBtn",
     {"FuncCustomBtn1", "FuncCustomBtn2"},
     {"Integer", "String"},
     "Create a custom button in slot #%1 With caption of %2"},
    {"RemoveWrongAnswer",
     "Remove Wrong Answer",
     "FuncRemoveWrong",
     {"FuncRemoveWrong1"},
     {"Integer"},
     "Remove %1 Wrong Answer(s)"},
    {"SetCustomScore",
     "Set Custom Score",
     "FuncCustomScore",
     {"FuncCustomScore1"},
     {"String"},
     "Set Custom Score = %1"},
    {"DialogClear", "Dialog - Clear", "DialogClear", {"DialogClear1"}, {}, "Dialog - Clear %1"},
    {"DialogState",
     "Dialog - Show/Hide",
     "DialogState",
     {"DialogState1", "DialogState2"},
     {},
     "Dialog - %1 %2"},
    {"DialogButtonCreate",
     "Dialog - Add Dialog Button",
     "DialogButtonCreate",
     {"DialogButtonCreate1", "DialogButtonCreate2"},
     {},
     "Dialog - Create Button for %1 labeled %2"},
    {"DialogTitle",
     "Dialog - Change Title",
     "DialogTitle",
     {"DialogTitle1", "DialogTitle2"},
     {},
     "Dialog - Change Title for %1 to %2"},
    {"ChatOpen", "Chat - Open Channel", "ChatOpen", {"ChatOpen1"}, {}, "Chat - Open channel %1"},
    {"ChatMessage",
     "Chat - Message",
     "ChatMessage",
     {"ChatMessage1", "ChatMessage2", "ChatMessage3"},
     {},
     "Chat - Add to channel %1 from user %2 message %3"},
    {"ChatClose", "Chat - Close Channel", "ChatClose", {"ChatClose1"}, {}, "Chat - Close channel %1"},
};

// Integer values

constexpr FrameDef IntegerFrames[] = {
    {"Func_Arithmatic", "@Value1\n@Operator\n@Value2"},
    {"Func_Random", "Generate random number\nBetween:|@Integer1\nAND|@Integer2"},
    {"Func_Min", "Min\nValue1:|@Integer3\nValue2:|@Integer4"},
    {"Func_Max", "Max\nValue1:|@Integer5\nValue2:|@Integer6"},
    {"Func_Str2Int", "@String1"},
    {"Func_Que2Int", "@Question1"},
    {"Func_NoOpt", "#Label12:Number of options for question #\n@Integer7"},
    {"Func_Blank", "#BlankLabel:"},
};

// Arithmetic's links start as "Value", "+" and "1" with empty Tags.
constexpr LinkDef IntegerLinks[] = {
    {"Value1", "Value", O::IntegerValue},
    {"Operator", "+", O::ArithmeticOperator},
    {"Value2", "1", O::IntegerValue},
    {"Integer1", "Integer", O::IntegerValue},
    {"Integer2", "Integer", O::IntegerValue},
    {"Integer3", "Integer", O::IntegerValue},
    {"Integer4", "Integer", O::IntegerValue},
    {"Integer5", "Integer", O::IntegerValue},
    {"Integer6", "Integer", O::IntegerValue},
    {"String1", "String", O::StringValue},
    {"Question1", "Question", O::QuestionValue},
    {"Integer7", "Question", O::QuestionValue},
};

// None of the value functions gives phrase text. Those on Func_Blank take no parameters, and their
// seventh field holds a description, since that frame's BlankLabel has no text of its own.
// QWeight, QDifficulty and NoOfOptions share Func_NoOpt and its single link Integer7, which starts
// as "Question" and opens a question value. Each pairs Label12, the label the frame declares after
// "#", with its own text; NoOfOptions uses the text the frame already has.
constexpr FunctionDef IntegerFunctions[] = {
    {"ForLoopIntA",
     "For Loop Integer A",
     "Func_Blank",
     {},
     {},
     "",
     "Returns current Integer A when used in a For Loop Integer A"},
    {"ForLoopIntB",
     "For Loop Integer B",
     "Func_Blank",
     {},
     {},
     "",
     "Returns current Integer B when used in a For Loop Integer B"},
    {"Arithmetic", "Arithmetic", "Func_Arithmatic", {"Value1", "Operator", "Value2"}},
    {"Random", "Math - Random Number", "Func_Random", {"Integer1", "Integer2"}},
    {"Min", "Math - Min", "Func_Min", {"Integer3", "Integer4"}},
    {"Max", "Math - Max", "Func_Max", {"Integer5", "Integer6"}},
    {"StrTOInt", "Conversion - Convert String to Integer", "Func_Str2Int", {"String1"}},
    {"QueTOInt", "Conversion - Get Index of Question", "Func_Que2Int", {"Question1"}},
    {"MaxQuestions",
     "Variable - Max questions to answer",
     "Func_Blank",
     {},
     {},
     "",
     "Returns the total # of questions the user must answer for test to be scored"},
    {"CurCustom1",
     "Variable - Current question's custom field",
     "Func_Blank",
     {},
     {},
     "",
     "Returns the custom field string for the current question"},
    {"TotalQuestions",
     "Variable - Total questions",
     "Func_Blank",
     {},
     {},
     "",
     "Returns the total # of questions in the test"},
    {"TimeLeft",
     "Time - Time Left",
     "Func_Blank",
     {},
     {},
     "",
     "Returns the # of seconds left if a test timer is enabled"},
    {"TimeEllapsed",
     "Time - Time Ellapsed",
     "Func_Blank",
     {},
     {},
     "",
     "Returns the # of seconds that has ellapsed"},
    {"QWeight",
     "Question - Weight",
     "Func_NoOpt",
     {"Integer7"},
     {},
     "",
     nullptr,
     {},
     "Label12",
     "Weight for question #"},
    {"QDifficulty",
     "Question - Difficulty",
     "Func_NoOpt",
     {"Integer7"},
     {},
     "",
     nullptr,
     {},
     "Label12",
     "Difficulty for question #"},
    {"NoOfOptions",
     "Question - Number of options",
     "Func_NoOpt",
     {"Integer7"},
     {},
     "",
     nullptr,
     {},
     "Label12",
     "Number of options for question #"},
    {"CurCorrect",
     "Score - Current correct answers",
     "Func_Blank",
     {},
     {},
     "",
     "Returns the current # of questions that are answered correctly"},
    {"CurIncorrect",
     "Score - Current wrong answers",
     "Func_Blank",
     {},
     {},
     "",
     "Returns the current # of questions that are answered incorrectly"},
    {"CurCorrectWeighted",
     "Score - Current correct weighted total",
     "Func_Blank",
     {},
     {},
     "",
     "Returns the weight total of questions answered correctly"},
    {"CurIncorrectWeighted",
     "Score - Current incorrect weighted total",
     "Func_Blank",
     {},
     {},
     "",
     "Returns the weight total of questions answered incorrectly"},
    {"CurWeightedTotal",
     "Score - Current weighted total",
     "Func_Blank",
     {},
     {},
     "",
     "Returns the weight total of questions that user has answered"},
    {"CurWeightedPercent",
     "Score - Current weighted percentage correct",
     "Func_Blank",
     {},
     {},
     "",
     "Returns the current weighted percentage of questions answered correctly"},
    {"NumberAnswered",
     "Score - Number of questions answered",
     "Func_Blank",
     {},
     {},
     "",
     "Returns the total # of questions that been answered"},
};

// String values

constexpr FrameDef StringFrames[] = {
    {"Func_Conc", "@String1\n+\n@String2"},
    {"Func_Substr", "@String3\nStart At:|@Integer2\nLength:|@Integer3"},
    {"Func_Int2Str", "@Integer1"},
    {"Func_Que2Str", "@Ques1"},
    {"Func_Custom1", "Custom Field for Question #:\n@Integer4"},
    {"Func_Message",
     "Event Response - Message String\n"
     "Returns the message string from the event response that handles when a message is received."},
    {"Func_Blank", ""},
};

// Integer2 and Integer3 are the substring's start and length links, Integer1 belongs to the
// integer conversion and Integer4 to the custom field. They are separate from the integer
// catalogue's rows of the same names.
constexpr LinkDef StringLinks[] = {
    {"String1", "String", O::StringValue},    {"String2", "String", O::StringValue},
    {"String3", "String", O::StringValue},    {"Integer2", "Integer", O::IntegerValue},
    {"Integer3", "Integer", O::IntegerValue}, {"Integer1", "Integer", O::IntegerValue},
    {"Ques1", "Question", O::QuestionValue},  {"Integer4", "Integer", O::IntegerValue},
};

// Entries with only three fields take no parameters. MsgString shows Func_Message's fixed
// explanation in place of a link, and the rest show the empty Func_Blank.
constexpr FunctionDef StringFunctions[] = {
    {"Concatenate", "Concatenate Strings", "Func_Conc", {"String1", "String2"}},
    {"Substring", "Substring", "Func_Substr", {"String3", "Integer2", "Integer3"}},
    {"IntTOStr", "Conversion - Convert Integer to String", "Func_Int2Str", {"Integer1"}},
    {"QueTOStr", "Conversion - Convert Question to String", "Func_Que2Str", {"Ques1"}},
    {"CurrentUser", "User - Full Username", "Func_Blank"},
    {"CurrentGroup", "User - Current User's Group", "Func_Blank"},
    {"NTUser", "User - NT User Name", "Func_Blank"},
    {"NTComputer", "User - NT Computer Name", "Func_Blank"},
    {"MsgString", "Event Response - Message String", "Func_Message"},
    {"OptionClicked", "Event Response - Option Clicked", "Func_Blank"},
    {"QCustom1", "Question - Custom Field", "Func_Custom1", {"Integer4"}},
    {"SBCaptionText", "Variable - Status Bar Caption", "Func_Blank"},
    {"ChatLastChannel", "Chat - Last Channel Opened/Closed", "Func_Blank"},
};

// Boolean, Button, Dialog and Question values

constexpr FrameDef BooleanFrames[] = {{"IsCorrect", "@IsCorrect1"}, {"Func_Blank", ""}};
// The one question link that both boolean functions fill.
constexpr LinkDef BooleanLinks[] = {{"IsCorrect1", "Question", O::QuestionValue}};
// IsSurvey reuses the IsCorrect frame and link and differs only in name and option text.
constexpr FunctionDef BooleanFunctions[] = {
    {"IsCorrect", "If - Question Correct", "IsCorrect", {"IsCorrect1"}},
    {"IsSurvey", "Question - Is Survey Question", "IsCorrect", {"IsCorrect1"}},
};

// Neither button frame names a link, so the button catalogue is built with an empty link table.
constexpr FrameDef ButtonFrames[] = {
    {"Func_Message", "Event Response - Button Clicked\nReturns the button the user clicked"},
    {"Func_Blank", ""},
};
constexpr FunctionDef ButtonFunctions[] = {
    {"ButtonClicked", "Event Response - Button Clicked", "Func_Message"},
    {"LastButtonCreated", "Action Response - Last Button Created", "Func_Blank"},
    {"NoButton", "Constants - No Button Assigned", "Func_Blank"},
};

// The only frame the dialog and question catalogues need, since none of their functions takes a
// parameter.
constexpr FrameDef BlankOnly[] = {{"Func_Blank", ""}};
constexpr FunctionDef DialogFunctions[] = {
    {"ClickedDialog", "Event Response - Clicked Dialog", "Func_Blank"}};
constexpr FunctionDef QuestionFunctions[] = {
    {"CurQuestion", "Event Response/Variable - Current Question", "Func_Blank"},
    {"NextQuestion", "Question - Next Question", "Func_Blank"},
    {"PrevQuestion", "Question - Previous Question", "Func_Blank"},
    {"FirstQuestion", "Question - First Question", "Func_Blank"},
    {"LastQuestion", "Question - Last Question", "Func_Blank"},
};

} // namespace

// Each accessor keeps its catalogue in a function-local static, built on the first call and kept
// for the life of the program, so every caller gets a reference to the same object.
const CatalogueDef& Event()
{
    static const CatalogueDef def{EventFrames, EventLinks, EventFunctions};
    return def;
}

const CatalogueDef& Condition()
{
    static const CatalogueDef def{ConditionFrames, ConditionLinks, ConditionFunctions};
    return def;
}

const CatalogueDef& Action()
{
    static const CatalogueDef def{ActionFrames, ActionLinks, ActionFunctions};
    return def;
}

const CatalogueDef& Integer()
{
    static const CatalogueDef def{IntegerFrames, IntegerLinks, IntegerFunctions};
    return def;
}

// The string frames also name integer and question links; all of them are rows of StringLinks, not
// of the integer or question catalogues.
const CatalogueDef& String()
{
    static const CatalogueDef def{StringFrames, StringLinks, StringFunctions};
    return def;
}

const CatalogueDef& Boolean()
{
    static const CatalogueDef def{BooleanFrames, BooleanLinks, BooleanFunctions};
    return def;
}

// Button, Dialog and Question pass an empty link table, because none of their frames names a link.
const CatalogueDef& Button()
{
    static const CatalogueDef def{ButtonFrames, {}, ButtonFunctions};
    return def;
}

const CatalogueDef& Dialog()
{
    static const CatalogueDef def{BlankOnly, {}, DialogFunctions};
    return def;
}

const CatalogueDef& Question()
{
    static const CatalogueDef def{BlankOnly, {}, QuestionFunctions};
    return def;
}

} // namespace TriggerCatalogues
