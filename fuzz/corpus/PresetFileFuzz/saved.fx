<?xml version="1.0" encoding="UTF-8"?>

<Preset name="Warm Pad" pack="User" product_name="PassThrough" product_version="9.37"
        preset_name="Warm Pad" id="7" price="0" dirty="0" tags="soft pad">
  <asset id="11" owned="1" producer_id="5" download_link="http://127.0.0.1/media/Pack/clip_one.flac"/>
  <PassThrough productValue="3" numOfMods="2" numOfMetaMods="0" numOfMidiMods="0" loaded_preset="Warm Pad">
    <intPlugEnabled UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0" UnQ_Prop_MaxRange_min="0.0"
                    UnQ_Prop_MaxRange_max="1.0" units="" QIndex="0" pitch_QIndex="0" value="1.0">
      <Automator/>
    </intPlugEnabled>
    <Gain UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0" UnQ_Prop_MaxRange_min="0.0"
          UnQ_Prop_MaxRange_max="1.0" units="" QIndex="0" pitch_QIndex="0" value="0.25">
      <Automator/>
    </Gain>
    <inNode>
      <Volume units="dB" QIndex="0" pitch_QIndex="0" value="-6.0"><Automator/></Volume>
      <Pan units="%" QIndex="0" pitch_QIndex="0" value="10.0"><Automator/></Pan>
    </inNode>
    <outNode/>
    <mod0 modType="1">
      <modLinks><link paramIndex="0" scalar="0.5"/></modLinks>
    </mod0>
    <mod1 modType="3"/>
  </PassThrough>
</Preset>
